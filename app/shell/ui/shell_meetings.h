#pragma once
// The account's meetings in the signed-in window: the reminder banners over the window, the
// Calendar pane, and what an open conversation shows (chip slot, cards, schedule action). Every
// view follows the state's meetings store, also when it is replaced; Join goes through the
// shell's calls, which dismiss the reminder first and name a conversation it cannot find.

#include "conversation/ui/conversation_meetings.h"
#include "meetings/meeting_store.h"
#include "meetings/ui/calendar_page.h"
#include "meetings/ui/meeting_chips.h"
#include "platform/services.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QStackedLayout;

namespace ruvo {

class ConversationHost;
class HomeShellState;
class MeetingReminderHost;

class ShellMeetings : public QObject {
    Q_OBJECT
public:
    // conversation: where a meeting's conversation opens, ready to write in.
    ShellMeetings(HomeShellState *state, Services services, ConversationHost *conversation, QWidget *window);

    // The main column's Calendar page; its content exists while meetings are on.
    QWidget *calendarPane() const { return m_pane; }
    CalendarPage *calendar() const { return m_calendar; }
    MeetingReminderHost *reminders() const { return m_reminders; }
    bool enabled() const;
    // A calendar page of its own for another place (the phone layout's Calendar tab).
    CalendarPage *makeCalendarPage(QWidget *parent);
    // Every layout's build: the views follow the state's store (also when it is replaced).
    void followStore();
    // One build of the desk frame: follows the store and the channel list, and keeps the
    // Calendar while meetings are on.
    void present();
    // Given to each conversation screen.
    ConversationMeetings forConversation();

private:
    void join(const MeetingPtr &meeting);
    void openDetails(QWidget *context, const MeetingPtr &meeting, const QList<Channel> &channels);
    bool readOnly() const;

    HomeShellState *m_state;
    Services m_services;
    QPointer<ConversationHost> m_conversation;
    MeetingStorePtr m_store;
    QWidget *m_pane;
    QStackedLayout *m_paneStack;
    QWidget *m_paneBlank;
    QPointer<CalendarPage> m_calendar;
    MeetingReminderHost *m_reminders;
    QList<QPointer<MeetingChipSlot>> m_chips;
    QList<QPointer<MeetingReminderHost>> m_columnReminders;
    QList<QPointer<CalendarPage>> m_pages;
    // What the pages were last given of each channel: a new unread count or last message
    // changes nothing they show.
    QStringList m_channelsShown;
};

} // namespace ruvo
