/*
 * Collects, checks and sends the form for a new or an existing meeting. The pickers and boxes
 * write to m_date, m_start, m_duration and m_placeId, while title and notes are read from their
 * fields; save validates the lot and send makes the request. The form is locked while a request
 * runs, and success or Cancel leaves through the finished signal, which showMeetingEditor turns
 * into the route's result. A create that got no answer is remembered in m_unanswered, so the next
 * try first looks for the meeting it may have made.
 */
#include "meetings/ui/meeting_editor.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/date_time_pickers.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "meetings/meeting_form.h"
#include "meetings/meeting_places.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/meeting_marks.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Whether the workspace answered a failed request: then it refused it and did nothing.
bool answeredByWorkspace(const std::exception_ptr &failure)
{
    // An exception_ptr can only be examined by throwing it again. Status 0 counts as no answer: a
    // 403 gives true, while status 0 or any other kind of exception gives false and leaves the
    // outcome unknown.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.status() != 0;
    } catch (...) {
    }
    return false;
}

// The meeting an unanswered create made after all: new to its place, scheduled by this account
// with the same title, start and length.
MeetingPtr unansweredCreate(const MeetingStore &store, const QString &placeId, const QSet<QString> &known,
                            const QString &title, const Timestamp &start, qint64 duration)
{
    // Without a user id nothing can match, since the creator could not be compared.
    const std::optional<QString> me = store.userId();
    for (const MeetingPtr &m : store.forChannel(placeId, start)) {
        if (known.contains(m->id()) || !me || !m->creator() || m->creator()->id() != *me)
            continue;
        // The duration is in minutes and the timestamps in microseconds: 30 becomes 1,800,000,000.
        // Notes are not compared.
        if (m->title() == title && m->start() == start && m->end().us - m->start().us == duration * 60'000'000)
            return m;
    }
    return nullptr;
}

} // namespace

// ---- The form ----

MeetingEditor::MeetingEditor(MeetingEditorArgs args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("meeting-editor"));
    const Meeting *existing = m_args.existing.get();
    const Timestamp now = m_args.services.clock->now();
    // One call gives date, start and length for both cases, from the chosen day or from the
    // existing meeting.
    const MeetingFormStart first = meetingFormStart(now, m_args.day, existing);
    m_date = first.date;
    m_start = first.start;
    m_duration = first.duration;
    // An existing meeting's place wins over a locked one. With neither, the id stays empty until a
    // place is chosen.
    m_placeId = existing ? existing->channelId() : m_args.locked ? m_args.locked->id() : QString();
    for (const Channel &c : m_args.channels)
        if (meetingPlaceAllowed(c))
            m_places << c;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields take Tab and scroll themselves into view: the pane is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto *form = new QWidget(scroll);
    m_form = form;
    form->setAutoFillBackground(false);
    scroll->setWidget(form);
    // Lets eventFilter notice when the form asks for a new layout, for instance once the error
    // line appears.
    form->installEventFilter(this);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(textLabel(existing ? QStringLiteral("Edit meeting") : QStringLiteral("New meeting"),
                                TextRole::paneTitle, Token::ink, form, QStringLiteral("meeting-heading"),
                                LabelKind::heading));

    // Where.
    if (!m_args.locked && !existing) {
        m_where = new QComboBox(form);
        m_where->setObjectName(QStringLiteral("meeting-where"));
        m_where->setPlaceholderText(QStringLiteral("Choose a channel or person"));
        m_where->setAccessibleName(QStringLiteral("Where"));
        for (const Channel &c : m_places)
            m_where->addItem(meetingPlaceLabel(c), c.id());
        // Starts with no selection, in step with the empty m_placeId, so the first channel is not
        // taken for a choice the user made.
        m_where->setCurrentIndex(-1);
        // activated fires only for choices made by the user, so choosePlace can move the box
        // without coming back through here.
        connect(m_where, &QComboBox::activated, this, [this](int i) { m_placeId = m_where->itemData(i).toString(); });
        column->addWidget(labelledField(QStringLiteral("Where"), m_where, form));
    } else {
        auto *fixed = new QWidget(form);
        fixed->setObjectName(QStringLiteral("meeting-where-locked"));
        auto *row = new QHBoxLayout(fixed);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const std::optional<Channel> place = fixedPlace();
        // If the channel is not among those passed in, the meeting's own place text is shown
        // instead.
        const QString text = place ? meetingPlaceLabel(*place) : existing ? existing->place() : QString();
        row->addWidget(textLabel(text, TextRole::body, Token::ink, fixed));
        QLabel *lock = pictureLabel(fixed);
        lock->setPixmap(ruvoGlyphIcon(RuvoGlyph::lock, RuvoContext::of(this).ruvo().inkMuted).pixmap(14, 14));
        lock->setAccessibleName(QStringLiteral("Fixed"));
        row->addWidget(lock);
        row->addStretch(1);
        column->addWidget(labelledField(QStringLiteral("Where"), fixed, form));
    }

    // Title.
    m_title = new GraphemeLineEdit(kMeetingTitleLimit, form);
    m_title->setObjectName(QStringLiteral("meeting-title"));
    m_title->setPlaceholderText(QStringLiteral("Weekly sync"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    if (existing)
        m_title->setText(existing->title()); // an existing longer title stays whole until edited
    column->addWidget(labelledField(QStringLiteral("Title"), m_title, form));

    // Date, start and duration, 5 : 3 : 4.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_dateButton = new QPushButton(form);
    m_dateButton->setObjectName(QStringLiteral("meeting-date"));
    setButtonKind(m_dateButton, ButtonKind::outlined);
    m_startButton = new QPushButton(form);
    m_startButton->setObjectName(QStringLiteral("meeting-start"));
    setButtonKind(m_startButton, ButtonKind::outlined);
    m_durationBox = new QComboBox(form);
    m_durationBox->setObjectName(QStringLiteral("meeting-duration"));
    m_durationBox->setAccessibleName(QStringLiteral("Duration"));
    for (qint64 d : meetingDurations())
        m_durationBox->addItem(QString::number(d) + QStringLiteral(" min"), d);
    if (!meetingDurations().contains(m_duration))
        m_durationBox->addItem(QString::number(m_duration) + QStringLiteral(" min"), m_duration);
    m_durationBox->setCurrentIndex(int(meetingDurations().indexOf(m_duration)));
    // The minutes travel as item data, so the label's wording can change without any parsing here.
    connect(m_durationBox, &QComboBox::activated, this,
            [this](int i) { m_duration = m_durationBox->itemData(i).toLongLong(); });
    row->addWidget(labelledField(QStringLiteral("Date"), m_dateButton, form), 5);
    row->addWidget(labelledField(QStringLiteral("Start"), m_startButton, form), 3);
    row->addWidget(labelledField(QStringLiteral("Duration"), m_durationBox, form), 4);
    column->addLayout(row);
    connect(m_dateButton, &QPushButton::clicked, this, [this] { detach(pickDate()); });
    connect(m_startButton, &QPushButton::clicked, this, [this] { detach(pickStart()); });
    // Return in the title moves on to the date instead of sending a half-filled form.
    connect(m_title, &QLineEdit::returnPressed, this, [this] { m_dateButton->setFocus(Qt::TabFocusReason); });

    // Notes.
    m_notes = new GraphemeTextEdit(kMeetingNotesLimit, form);
    m_notes->setObjectName(QStringLiteral("meeting-notes"));
    m_notes->setPlaceholderText(QStringLiteral("Agenda, links"));
    m_notes->setAccessibleName(QStringLiteral("Notes (optional)"));
    // Tab leaves the notes instead of inserting a tab character, so the keyboard can reach the
    // buttons.
    m_notes->setTabChangesFocus(true);
    if (existing)
        m_notes->setPlainText(existing->notes());
    // Room for two to four lines of body text plus 20: a line height of 20 gives 60 to 100 pixels.
    const qreal line = RuvoContext::of(this).type().role(TextRole::body).lineHeight();
    m_notes->setMinimumHeight(int(2 * line + 20));
    m_notes->setMaximumHeight(int(4 * line + 20));
    column->addWidget(labelledField(QStringLiteral("Notes (optional)"), m_notes, form));

    m_error = textLabel(QString(), TextRole::meta, Token::danger, form, QStringLiteral("meeting-error"));
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool phone = m_args.phone;
    m_save = new QPushButton(existing ? QStringLiteral("Save") : QStringLiteral("Schedule"), form);
    m_save->setObjectName(QStringLiteral("meeting-schedule"));
    setButtonKind(m_save, ButtonKind::filled);
    // The phone layout has only the save button, at full width, and no Cancel is created.
    if (!phone) {
        buttons->addStretch(1);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), form);
        m_cancel->setObjectName(QStringLiteral("meeting-editor-cancel"));
        setButtonKind(m_cancel, ButtonKind::text);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            // Cancel does nothing during a request. Otherwise a null result closes the editor,
            // meaning that nothing was saved.
            if (!m_saving)
                emit finished(nullptr);
        });
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_save);
        setTabOrder(m_cancel, m_save); // as they read
    } else {
        buttons->addWidget(m_save, 1);
    }
    column->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    refresh();
}

std::optional<Channel> MeetingEditor::fixedPlace() const
{
    if (m_args.locked)
        return m_args.locked;
    if (m_args.existing)
        return meetingChannel(*m_args.existing, m_args.channels);
    return std::nullopt;
}

std::optional<QString> MeetingEditor::error() const
{
    // isHidden reports the label's own flag, so the answer is right even while the editor itself
    // is not on screen; isVisible would depend on its parents.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

void MeetingEditor::refresh()
{
    // Only the date and start buttons need this: they show values kept in members, so each change
    // to m_date or m_start has to be followed by a refresh.
    const Timestamp day = localMidnight(m_date);
    m_dateButton->setText(meetingDayLabel(day, true));
    m_dateButton->setAccessibleName(QStringLiteral("Date, ") + meetingDayLabel(day));
    const QString start = m_start.toString(QStringLiteral("HH:mm"));
    m_startButton->setText(start);
    m_startButton->setAccessibleName(QStringLiteral("Start, ") + start);
}

void MeetingEditor::setDate(const QDate &date)
{
    m_date = date;
    refresh();
}

void MeetingEditor::setStart(const QTime &start)
{
    // Seconds are cut off, so 14:30:27 is kept as 14:30, the same as the button shows.
    m_start = QTime(start.hour(), start.minute());
    refresh();
}

void MeetingEditor::choosePlace(const QString &channelId)
{
    // Set directly because moving the box from code does not emit activated. When the place is
    // fixed there is no box and only the id changes.
    m_placeId = channelId;
    if (m_where)
        m_where->setCurrentIndex(m_where->findData(channelId));
}

// Taken from the form, because the scroll area's hint would not follow its growth.
QSize MeetingEditor::sizeHint() const { return m_form->sizeHint(); }

bool MeetingEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area keeps the form's first size as its own: the dialog asks the form again.
    if (watched == m_form && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void MeetingEditor::keyPressEvent(QKeyEvent *event)
{
    // Enter alone is left to the fields; with Ctrl it saves, and save itself ignores a repeat
    // during a request.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() & Qt::ControlModifier) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> MeetingEditor::pickDate()
{
    const Guard alive(this);
    const QDate today = localDate(m_args.services.clock->now());
    // The last day is counted from today's midnight, with the limit converted from seconds to
    // microseconds, so it does not depend on the time of day.
    const QDate last = localDate(Timestamp::fromUs(localMidnight(today).us + kMeetingAheadSeconds * 1'000'000));
    // The ruvo:: prefix is needed, since this method hides the free function of the same name. A
    // meeting whose date has passed opens the picker on today, because an earlier day would lie
    // outside its range.
    QCoro::Task<std::optional<QDate>> picking = ruvo::pickDate(this, m_date < today ? today : m_date, today, last);
    const std::optional<QDate> picked = co_await std::move(picking);
    // alive comes first: the editor may be gone by the time the picker closes. A picker closed
    // without a choice leaves the date untouched.
    if (!alive || !picked)
        co_return;
    setDate(*picked);
    m_dateButton->setFocus();
}

QCoro::Task<> MeetingEditor::pickStart()
{
    const Guard alive(this);
    QCoro::Task<std::optional<QTime>> picking = pickTime(this, m_start);
    const std::optional<QTime> picked = co_await std::move(picking);
    if (!alive || !picked)
        co_return;
    setStart(*picked);
    m_startButton->setFocus();
}

void MeetingEditor::showError(const std::optional<QString> &text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
    // Clearing the error is silent; only a new text is announced to assistive technology.
    if (text)
        announceAlert(m_error);
}

void MeetingEditor::setBusy(bool busy)
{
    m_saving = busy;
    // Some entries can be null, such as m_where when the place is fixed and m_cancel on a phone,
    // so each is tested.
    for (QWidget *w : std::initializer_list<QWidget *>{m_where, m_title, m_dateButton, m_startButton, m_durationBox,
                                                       m_notes, m_cancel, m_save})
        if (w)
            w->setEnabled(!busy);
}

void MeetingEditor::save()
{
    // The keyboard shortcut reaches this method without the button, so disabling the button alone
    // would not stop a second request.
    if (m_saving)
        return;
    const MeetingFormInput input{m_placeId, m_title->text(), m_notes->toPlainText(),
                                 meetingStartsAt(m_date, m_start, m_args.existing.get())};
    if (const std::optional<QString> problem =
            validateMeetingForm(input, m_args.existing.get(), m_args.services.clock->now())) {
        // The field to focus is found by words in the message, tested in this order and with case
        // counting. Rewording a message in validateMeetingForm can therefore move the focus:
        // anything without "title", "notes" or "where" goes to the date button, as does "where"
        // when the place is fixed.
        showError(problem);
        (problem->contains(QStringLiteral("title"))              ? static_cast<QWidget *>(m_title)
         : problem->contains(QStringLiteral("notes"))            ? static_cast<QWidget *>(m_notes)
         : problem->contains(QStringLiteral("where")) && m_where ? static_cast<QWidget *>(m_where)
                                                                 : static_cast<QWidget *>(m_dateButton))
            ->setFocus(Qt::OtherFocusReason);
        return;
    }
    detach(send());
}

QCoro::Task<> MeetingEditor::send()
{
    // Takes away the error of the last try before anything is sent.
    showError(std::nullopt);
    const QString title = m_title->text().trimmed();
    const QString notes = m_notes->toPlainText().trimmed();
    const Timestamp start = meetingStartsAt(m_date, m_start, m_args.existing.get());
    const MeetingPtr existing = m_args.existing;
    // Held by this call: a save still in flight when the editor closes updates the store.
    const MeetingStorePtr store = m_args.store;
    if (!store)
        co_return;
    std::optional<MeetingChanges> changes;
    if (existing) {
        // No changes means no request: the editor finishes with the existing meeting, as if it had
        // been saved.
        changes = meetingEditChanges(*existing, title, notes, start, m_duration);
        if (!changes) {
            emit finished(existing);
            co_return;
        }
    }
    setBusy(true);
    // Needed from here on, because the editor may close during any of the waits below. After each
    // one, alive is tested before members are used.
    const Guard alive(this);
    // Place and length are copied so that the request, the search for an earlier try and the
    // remembered try all use the same values.
    const QString placeId = m_placeId;
    const qint64 duration = m_duration;
    // What the place held before this create, should the workspace not answer it.
    QSet<QString> known;
    if (!existing)
        for (const MeetingPtr &m : store->forChannel(placeId, m_args.services.clock->now()))
            known.insert(m->id());
    try {
        MeetingPtr saved;
        if (existing) {
            QCoro::Task<MeetingPtr> updating = store->client().update(existing->id(), *changes);
            saved = co_await std::move(updating);
        } else {
            // Only a retry at the same place looks back; another place is a fresh create. The
            // snapshot of the first try replaces the one just taken, because the new one may
            // already contain the meeting that try made, and the search skips known ids.
            if (m_unanswered && m_unanswered->placeId == placeId) {
                // The last try may have reached the workspace: its list first, so a retry does not
                // schedule the meeting twice.
                known = m_unanswered->known;
                QCoro::Task<> loading = store->loadChannel(placeId);
                co_await std::move(loading);
                if (!alive)
                    co_return;
                saved = unansweredCreate(*store, placeId, known, title, start, duration);
            }
            // Still null for a first try, or when the reloaded list holds no match; only then is a
            // create sent.
            if (!saved) {
                QCoro::Task<MeetingPtr> creating = store->client().create(placeId, title, start, duration, notes);
                saved = co_await std::move(creating);
            }
        }
        // Comes before the alive test, so the store learns of the meeting even if the editor has
        // closed meanwhile.
        store->apply(saved);
        if (!alive)
            co_return;
        m_unanswered.reset();
        // The form is unlocked before finished is emitted, since the receiver may close the editor
        // in response.
        setBusy(false);
        emit finished(store->resolve(saved));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString text = meetingSaveFailure(failure);
        // With the editor gone there is nowhere to show the message, so the failure ends here.
        if (!alive)
            co_return;
        // Only a create is remembered, since repeating it could add a second meeting, while an
        // update names its meeting by id. A refusal is not remembered either: the workspace did
        // nothing, so there is nothing to look for.
        if (!existing && !answeredByWorkspace(failure))
            m_unanswered = Unanswered{placeId, known};
        // Must come before setFocus, because a disabled button cannot take the focus.
        setBusy(false);
        showError(text);
        m_save->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<MeetingPtr> showMeetingEditor(QWidget *context, MeetingEditorArgs args)
{
    // Read before args is moved into the editor, after which args.existing can no longer be relied
    // on.
    const bool isNew = !args.existing;
    args.phone = isPhoneWindow(context);
    auto *editor = new MeetingEditor(std::move(args));
    DialogOptions dialog;
    dialog.maxWidth = 440;
    dialog.inset = QMargins(24, 24, 24, 24);
    dialog.name = QStringLiteral("meeting-editor");
    SheetOptions sheet;
    sheet.name = QStringLiteral("meeting-editor");
    sheet.maxHeightFraction = 0.92;
    Route *route = openDialogOrSheet(context, editor, dialog, sheet);
    // Only a new meeting outside the phone layout starts in the title; in the other cases the
    // route's own focus is kept.
    if (isNew && !isPhoneWindow(context))
        route->setInitialFocus(editor->titleField());
    // The route is the connection's context, so the link ends with it and the lambda cannot run on
    // a destroyed route.
    QObject::connect(editor, &MeetingEditor::finished, route, [route](MeetingPtr m) { route->close(m); });
    QCoro::Task<std::optional<MeetingPtr>> waiting = routeResult<MeetingPtr>(route);
    const std::optional<MeetingPtr> answer = co_await std::move(waiting);
    // A route closed without an answer gives null, the same as Cancel, so callers have one case to
    // test for nothing saved.
    co_return answer.value_or(nullptr);
}

} // namespace ruvo
