#pragma once
// Everything about one meeting: title and status, when, where, notes, who scheduled it, and Join,
// Edit and Cancel meeting. It follows the store's newest copy and the meeting clock.

#include "meetings/meeting_clock.h"
#include "meetings/meeting_store.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "server/meeting.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace ruvo {

class MeetingJoinButton;
class MeetingStatusMark;
class ClampedText;

using MeetingAction = std::function<void(const MeetingPtr &)>;

struct MeetingDetailsArgs {
    MeetingStorePtr store;
    MeetingPtr meeting;
    QList<Channel> channels;
    Services services;
    MeetingAction onJoin{};
    // None: the place is shown as text.
    std::function<void(const Channel &)> onOpenChannel{};
    bool readOnly = false;
};

class MeetingDetails : public QWidget {
    Q_OBJECT
public:
    explicit MeetingDetails(MeetingDetailsArgs args, QWidget *parent = nullptr);

    MeetingPtr shown() const;
    void refresh();

private:
    QCoro::Task<> askCancel();

    MeetingDetailsArgs m_args;
    MeetingClock *m_clock;
    ChangeNotifier::Listener m_listener;
    ClampedText *m_title;
    MeetingStatusMark *m_mark;
    ClampedText *m_when;
    QPushButton *m_openChannel;
    ClampedText *m_place;
    QLabel *m_notes;
    ClampedText *m_creator;
    QWidget *m_actions;
    MeetingJoinButton *m_join;
    QPushButton *m_edit;
    QPushButton *m_cancel;
};

// Shows the details over the window of context; completes when they close. Join and the channel
// button close the details first, then run the caller's action.
QCoro::Task<> showMeetingDetails(QWidget *context, MeetingDetailsArgs args);

// Opens the editor on the store's newest copy of the meeting.
QCoro::Task<MeetingPtr> editMeeting(QWidget *context, QList<Channel> channels, MeetingPtr meeting,
                                    MeetingStorePtr store, Services services);

} // namespace ruvo
