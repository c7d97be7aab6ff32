/*
 * Ties the account's meetings store to the widgets that show it: a stacked calendar pane, the
 * window's reminder banners, and the factories a conversation screen calls for its chip slot,
 * banners and cards. Chip slots, column banners and calendar pages are recorded in lists of
 * guarded pointers, so a replaced store can be handed to those still alive. present() calls
 * followStore() first, because its decision to build or drop the calendar reads the store. Every
 * join action ends in join(), which passes the meeting to the shell's calls.
 */
#include "shell/ui/shell_meetings.h"

#include "base/async.h"
#include "meetings/meeting_places.h"
#include "meetings/ui/calendar_page.h"
#include "meetings/ui/meeting_marks.h"
#include "meetings/ui/meeting_chips.h"
#include "meetings/ui/meeting_details.h"
#include "meetings/ui/meeting_editor.h"
#include "meetings/ui/meeting_reminders.h"
#include "server/api.h"
#include "shell/home_shell_state.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"

#include <QStackedLayout>
#include <QWidget>

namespace ruvo {

ShellMeetings::ShellMeetings(HomeShellState *state, Services services, ConversationHost *conversation, QWidget *window)
    : QObject(window), m_state(state), m_services(services), m_conversation(conversation), m_store(state->meetings())
{
    // Created without a parent, so the pane's lifetime depends on the widget that later takes it
    // in.
    m_pane = new QWidget;
    m_pane->setObjectName(QStringLiteral("calendar-pane"));
    m_paneStack = new QStackedLayout(m_pane);
    // The blank page gives the stack something to show while there is no calendar.
    m_paneBlank = new QWidget(m_pane);
    m_paneStack->addWidget(m_paneBlank);

    MeetingReminderHostArgs args;
    args.store = m_store;
    args.services = services;
    // The banner has dismissed the reminder already; the shell's join finds the conversation.
    args.onJoin = [this](const MeetingPtr &m) { join(m); };
    // Reads the channel list at each call, so a banner's place follows the channels as they are
    // then.
    args.placeFor = [this](const Meeting &m) { return meetingPlaceFor(m, m_state->channels()); };
    m_reminders = new MeetingReminderHost(std::move(args), window);
}

// A missing store counts as meetings being off.
bool ShellMeetings::enabled() const { return m_store && m_store->enabled(); }

bool ShellMeetings::readOnly() const
{
    // Without an API there is no user to pass on, and meetingsReadOnlyFor() decides from an empty
    // value.
    const RuvoApi *api = m_state->api().get();
    return meetingsReadOnlyFor(api ? api->me() : std::nullopt);
}

// Starts the join and returns at once; the caller gets no result.
void ShellMeetings::join(const MeetingPtr &meeting) { detach(m_state->calls()->joinMeeting(meeting)); }

CalendarPage *ShellMeetings::makeCalendarPage(QWidget *parent)
{
    CalendarPageArgs args;
    args.store = m_store;
    args.channels = m_state->channels();
    args.services = m_services;
    HomeShellState *state = m_state;
    args.onJoin = [this](const MeetingPtr &m) { join(m); };
    // The conversation a meeting opens is where the person writes next: its composer takes the
    // focus, not the window's first control once the calendar has gone.
    args.onOpenChannel = [this, state](const Channel &c) {
        // The focus request goes in before the conversation is opened. If the host is already gone
        // only the focus is skipped, and the conversation still opens.
        if (m_conversation)
            m_conversation->focusComposerOf(c.id());
        state->shell()->openConversation(c.id());
    };
    auto *page = new CalendarPage(std::move(args), parent);
    // Recorded whoever asked for the page, so the desk pane's calendar and one made for another
    // place both get later stores and channels.
    m_pages << page;
    return page;
}

// Compares store pointers and hands the store on only when it is another one, so calling this on
// every build costs little.
void ShellMeetings::followStore()
{
    const MeetingStorePtr store = m_state->meetings();
    if (store != m_store) {
        m_store = store;
        m_reminders->setStore(store);
        for (const QPointer<MeetingChipSlot> &slot : std::as_const(m_chips))
            if (slot)
                slot->setStore(store);
        for (const QPointer<MeetingReminderHost> &host : std::as_const(m_columnReminders))
            if (host)
                host->setStore(store);
        for (const QPointer<CalendarPage> &page : std::as_const(m_pages))
            if (page)
                page->setStore(store);
    }
    // A guarded pointer turns null when its widget is destroyed. Pruning runs on every call, also
    // when the store is unchanged, so the lists don't grow as conversation screens come and go.
    m_chips.removeAll(nullptr);
    m_columnReminders.removeAll(nullptr);
    m_pages.removeAll(nullptr);
}

void ShellMeetings::present()
{
    followStore();
    QStringList shown;
    // One string per channel holds what the pages show of it: id "c1", label "Ops", 5 members,
    // private and not direct gives "c1|Ops|5|cp". The lists are compared in order, so a reordering
    // also counts as a change.
    for (const Channel &c : m_state->channels())
        shown << c.id() + QLatin1Char('|') + c.label() + QLatin1Char('|') + QString::number(c.members())
                     + (c.isDm() ? QLatin1String("|d") : QLatin1String("|c")) + (c.isPrivate() ? u'p' : u'o');
    if (shown != m_channelsShown) {
        m_channelsShown = shown;
        for (const QPointer<CalendarPage> &page : std::as_const(m_pages))
            page->setChannels(m_state->channels());
    }
    // The Calendar exists only while meetings are on.
    if (enabled() && !m_calendar) {
        m_calendar = makeCalendarPage(m_pane);
        m_paneStack->addWidget(m_calendar);
    } else if (!enabled() && m_calendar) {
        // Deletion waits for the event loop, but the pointer is cleared now. The stack below
        // therefore switches to the blank page in this same build, and a later build with meetings
        // on makes a new calendar.
        m_calendar->deleteLater();
        m_calendar = nullptr;
    }
    m_paneStack->setCurrentWidget(m_calendar ? static_cast<QWidget *>(m_calendar) : m_paneBlank);
}

// channels holds the meeting's conversation, or nothing when a card's channel is not in the
// state's list. The read-only answer is taken once, as the details open.
void ShellMeetings::openDetails(QWidget *context, const MeetingPtr &meeting, const QList<Channel> &channels)
{
    MeetingDetailsArgs args;
    args.store = m_store;
    args.meeting = meeting;
    args.channels = channels;
    args.services = m_services;
    args.onJoin = [this](const MeetingPtr &m) { join(m); };
    args.readOnly = readOnly();
    detach(showMeetingDetails(context, std::move(args)));
}

ConversationMeetings ShellMeetings::forConversation()
{
    ConversationMeetings out;
    // Each runs while the conversation screen lives; this object lives as long as the window.
    out.chipSlot = [this](const Channel &channel, double gutter, QWidget *parent) -> QWidget * {
        // The slot's callback may outlive the parent, so it keeps a guarded pointer and opens
        // nothing once the parent is gone.
        QPointer<QWidget> context = parent;
        auto *slot = new MeetingChipSlot(
            m_store, channel.id(), m_services, [this](const MeetingPtr &m) { join(m); },
            [this, context, channel](const MeetingPtr &m) {
                if (context)
                    openDetails(context, m, {channel});
            },
            gutter, parent);
        m_chips << slot;
        return slot;
    };
    // A compact screen's own banners: the conversation's join, and each meeting's own place.
    out.reminders = [this](QWidget *column) -> QWidget * {
        MeetingReminderHostArgs args;
        args.store = m_store;
        args.services = m_services;
        args.onJoin = [this](const MeetingPtr &m) { join(m); };
        auto *host = new MeetingReminderHost(std::move(args), column);
        m_columnReminders << host;
        return host;
    };
    // Evaluated at each call, so a change of store, user or channel shows in the next answer.
    out.canSchedule = [this](const Channel &channel) {
        return enabled() && !readOnly() && meetingPlaceAllowed(channel);
    };
    out.schedule = [this](QWidget *context, const Channel &channel) {
        MeetingEditorArgs args;
        args.store = m_store;
        args.channels = m_state->channels();
        args.services = m_services;
        // The editor still gets the full channel list; locked names the conversation it was opened
        // from.
        args.locked = channel;
        detach(showMeetingEditor(context, std::move(args)));
    };
    // make uses the meeting without a null check of its own, so it must be called only for a
    // message this accepted.
    out.card.has = [this](const Message &m) {
        return m.kind() == QLatin1String("meeting") && m.meeting() && enabled();
    };
    out.cardsShown = [this] { return enabled(); };
    out.card.make = [this](const Message &message, QWidget *parent) -> QWidget * {
        const MeetingPtr meeting = message.meeting();
        // The channel may not be listed. The card is still built then, with an empty owner id for
        // the permission check and an empty channel list for its actions.
        const std::optional<Channel> channel = m_state->channelById(meeting->channelId());
        const RuvoApi *api = m_state->api().get();
        const bool mayManage =
            meeting->canManage(api ? api->me() : std::nullopt, channel ? channel->ownerId() : QString());
        const QList<Channel> channels = channel ? QList<Channel>{*channel} : QList<Channel>{};
        auto *card = new MeetingMessageCard(m_store, meeting, m_services, readOnly(), mayManage, {}, parent);
        // The actions are set after construction because they hold a guarded pointer to the card
        // itself.
        QPointer<QWidget> context = card;
        MeetingCardActions actions;
        actions.onJoin = [this](const MeetingPtr &m) { join(m); };
        // m_store is read when the action runs, not when the card is made, so editing and
        // cancelling use the store current at that moment.
        actions.onEdit = [this, context, channels](const MeetingPtr &m) {
            if (context)
                detach(editMeeting(context, channels, m, m_store, m_services));
        };
        actions.onCancel = [this, context](const MeetingPtr &m) {
            if (context)
                detach(cancelMeeting(context, m, m_store));
        };
        actions.onOpen = [this, context, channels](const MeetingPtr &m) {
            if (context)
                openDetails(context, m, channels);
        };
        card->setActions(std::move(actions));
        return card;
    };
    return out;
}

} // namespace ruvo
