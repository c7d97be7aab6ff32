/*
 * Shows one meeting in full and runs its actions, either as a bare widget or, through
 * showMeetingDetails, in a dialog or sheet. The constructor builds empty fields, and refresh fills
 * them at the start, on each clock beat and on each store change. Everything goes through shown(),
 * which asks the store for its current copy, so handlers act on that and not on the meeting passed
 * in. Cancelling is a coroutine that checks the widget again after the question, and editMeeting
 * opens the editor and returns its result.
 */
#include "meetings/ui/meeting_details.h"

#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "meetings/meeting_places.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/meeting_marks.h"
#include "meetings/ui/meeting_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

// The clock is built from m_args because args has already been moved from; this relies on m_args
// being declared before m_clock.
MeetingDetails::MeetingDetails(MeetingDetailsArgs args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)),
      m_clock(new MeetingClock(*m_args.services.clock, *m_args.services.timers, this))
{
    setObjectName(QStringLiteral("meeting-details-") + (m_args.meeting ? m_args.meeting->id() : QString()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_title = new ClampedText(TextRole::paneTitle, Token::ink, this);
    m_title->setObjectName(QStringLiteral("meeting-title-text"));
    m_mark = new MeetingStatusMark(MeetingStatus::upcoming, this);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_mark, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_when = new ClampedText(TextRole::body, Token::ink, this);
    column->addWidget(m_when);
    // Created without text: refresh names the channel and decides whether the button or the plain
    // place label is seen.
    m_openChannel = meetingQuietButton(QString(), QStringLiteral("meeting-open-channel"), this, Token::accent);
    column->addWidget(m_openChannel, 0, Qt::AlignLeft);
    m_place = new ClampedText(TextRole::meta, Token::inkMuted, this);
    column->addWidget(m_place);
    m_notes = textLabel(QString(), TextRole::body, Token::ink, this, QStringLiteral("meeting-notes-text"));
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_notes);
    m_creator = new ClampedText(TextRole::meta, Token::inkMuted, this);
    column->addWidget(m_creator);

    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 8, 0, 0);
    actions->setSpacing(8);
    m_join = new MeetingJoinButton(m_actions);
    m_edit = meetingQuietButton(QStringLiteral("Edit"), QStringLiteral("meeting-edit"), m_actions);
    m_cancel = meetingQuietButton(QStringLiteral("Cancel meeting"), QStringLiteral("meeting-cancel"), m_actions);
    actions->addWidget(m_join);
    actions->addWidget(m_edit);
    actions->addWidget(m_cancel);
    actions->addStretch(1);
    column->addWidget(m_actions);

    connect(m_join, &QPushButton::clicked, this, [this] {
        if (m_args.onJoin)
            m_args.onJoin(shown());
    });
    connect(m_openChannel, &QPushButton::clicked, this, [this] {
        // The channel is looked up again at the click, from the current copy; when it is not
        // found, nothing opens.
        const MeetingPtr m = shown();
        if (const std::optional<Channel> c = m ? meetingChannel(*m, m_args.channels) : std::nullopt;
            c && m_args.onOpenChannel)
            m_args.onOpenChannel(*c);
    });
    connect(m_edit, &QPushButton::clicked, this,
            [this] { detach(editMeeting(this, m_args.channels, shown(), m_args.store, m_args.services)); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { detach(askCancel()); });
    connect(m_clock, &MeetingClock::beat, this, [this] { refresh(); });
    if (m_args.store)
        m_listener = m_args.store->listen(this, [this] { refresh(); });
    refresh();
}

// Without a store the meeting from the arguments is used as it is, so the details also work
// unconnected.
MeetingPtr MeetingDetails::shown() const
{
    return m_args.store ? m_args.store->resolve(m_args.meeting) : m_args.meeting;
}

void MeetingDetails::refresh()
{
    const MeetingPtr m = shown();
    // With no meeting to show, the fields keep their last contents.
    if (!m)
        return;
    const Timestamp now = m_clock->now();
    const MeetingStatus status = m->statusAt(now);
    const bool finished = status == MeetingStatus::ended || status == MeetingStatus::canceled;
    m_title->setText(m->title());
    m_title->setStrike(status == MeetingStatus::canceled);
    m_mark->setStatus(status);
    m_when->setText(meetingWhen(*m));
    const std::optional<Channel> channel = meetingChannel(*m, m_args.channels);
    // Exactly one of button and label is visible. The button needs both a known channel and a
    // callback to open it.
    const bool button = channel && m_args.onOpenChannel;
    m_openChannel->setVisible(button);
    m_place->setVisible(!button);
    if (button)
        m_openChannel->setText(meetingPlaceLabel(*channel));
    else
        m_place->setText(meetingPlaceFor(*m, m_args.channels));
    const QString notes = m->notes().trimmed();
    m_notes->setText(notes);
    m_notes->setVisible(!notes.isEmpty());
    QString creator;
    if (m->creator()) {
        // A blank display name falls back to the username: "  " with username "sam" gives
        // "Scheduled by sam". If both are empty the line is hidden.
        creator = m->creator()->displayName().trimmed();
        if (creator.isEmpty())
            creator = m->creator()->username();
    }
    m_creator->setText(creator.isEmpty() ? QString() : QStringLiteral("Scheduled by ") + creator);
    m_creator->setVisible(!creator.isEmpty());
    // The cheap checks come first, so the permission question is asked only for a meeting that can
    // still change. Without a store it is asked with a null api.
    const bool manage = !m_args.readOnly && !finished
                        && meetingManageable(m_args.store ? m_args.store->api() : nullptr, *m, m_args.channels);
    m_join->setVisible(!finished);
    m_join->setEnabled(m->canJoinAt(now));
    m_edit->setVisible(manage);
    m_cancel->setVisible(manage);
    m_actions->setVisible(!finished);
}

QCoro::Task<> MeetingDetails::askCancel()
{
    const Guard alive(this);
    QCoro::Task<bool> asking = confirmCancelMeeting(this);
    const bool yes = co_await std::move(asking);
    // Closed before the answer: nothing is sent.
    if (!yes || !alive || !isVisible())
        co_return;
    // shown() is called after the answer, so the copy that gets canceled is the current one, not
    // the one on screen when the question opened.
    QCoro::Task<> canceling = cancelMeeting(this, shown(), m_args.store);
    co_await std::move(canceling);
}

QCoro::Task<> showMeetingDetails(QWidget *context, MeetingDetailsArgs args)
{
    // Join and the channel button leave the details before they act.
    const auto route = std::make_shared<QPointer<Route>>();
    const MeetingAction join = args.onJoin;
    // Wrapped even when the caller gave no action: Join then just closes the details.
    args.onJoin = [join, route](const MeetingPtr &m) {
        if (*route)
            (*route)->close();
        if (join)
            join(m);
    };
    // Wrapped only when present, because a callback set here would make refresh offer the button
    // to a caller that cannot open channels.
    if (args.onOpenChannel) {
        const auto open = args.onOpenChannel;
        args.onOpenChannel = [open, route](const Channel &c) {
            if (*route)
                (*route)->close();
            open(c);
        };
    }
    auto *details = new MeetingDetails(std::move(args));
    DialogOptions dialog;
    dialog.maxWidth = 420;
    dialog.name = QStringLiteral("meeting-details");
    SheetOptions sheet;
    sheet.name = QStringLiteral("meeting-details");
    Route *opened = openDialogOrSheet(context, details, dialog, sheet);
    *route = opened;
    // The result is ignored; waiting for it is what keeps this task pending until the details
    // close.
    QCoro::Task<std::optional<bool>> closing = routeResult<bool>(opened);
    co_await std::move(closing);
}

QCoro::Task<MeetingPtr> editMeeting(QWidget *context, QList<Channel> channels, MeetingPtr meeting,
                                    MeetingStorePtr store, Services services)
{
    // Without a meeting or a store no editor opens, and the caller gets the same null as when the
    // editor is closed without an answer.
    if (!meeting || !store)
        co_return MeetingPtr();
    MeetingEditorArgs args;
    args.store = store;
    args.channels = std::move(channels);
    args.services = services;
    args.existing = store->resolve(meeting);
    QCoro::Task<MeetingPtr> editing = showMeetingEditor(context, std::move(args));
    const MeetingPtr saved = co_await std::move(editing);
    co_return saved;
}

} // namespace ruvo
