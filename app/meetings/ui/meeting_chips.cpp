/*
 * Draws a conversation's meetings as a one-line chip and as an outlined card, both plain widgets
 * that paint themselves and hand clicks to callbacks given by their owner. Neither reads the time:
 * MeetingChipSlot and MeetingMessageCard own a MeetingClock and a store listener, and on each beat
 * or store change their refresh picks the meeting and passes it down with the current time through
 * setMeeting. The slot also animates its own height, so m_shown, m_height and the animation's
 * state have to agree; refresh starts height changes and fit corrects them once nothing is
 * running. Cancelling from a card first waits for a confirmation.
 */
#include "meetings/ui/meeting_chips.h"

#include "base/async.h"
#include "base/guard.h"
#include "base/time_format.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/workspace_motion.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/meeting_marks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

// Shared by the chip and the card. Qt reports the main Return key and the keypad's Enter as
// different keys, so both are listed beside Space.
bool isChipOpenKey(QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
}

} // namespace

// ---- Chip ----

MeetingChip::MeetingChip(MeetingAction onJoin, MeetingAction onOpen, double gutter, QWidget *parent)
    : QWidget(parent), m_onJoin(std::move(onJoin)), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("meeting-chip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The right margin is 8 less than the gutter but never negative: a gutter of 16 gives 16 on
    // the left and 8 on the right, a gutter of 5 gives 5 and 0.
    row->setContentsMargins(int(gutter), 4, int(std::max(0.0, gutter - 8)), 4);
    row->setSpacing(8);
    m_glyph = new MeetingGlyph(16, Token::accent, false, this);
    m_title = new ClampedText(TextRole::preview, Token::ink, this);
    m_title->setWeight(500);
    m_title->setMaxLines(1);
    // The title may shrink while the time's width is fixed, so in a narrow strip the title gives
    // way and the hour stays whole.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_time = new ClampedText(TextRole::preview, Token::inkMuted, this);
    m_time->setMaxLines(1);
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mark = new MeetingStatusMark(MeetingStatus::upcoming, this);
    m_join = new MeetingJoinButton(this);
    row->addWidget(m_glyph);
    // "Title · 14:30" reads as one line.
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(m_title, 0);
    line->addWidget(m_time, 0);
    row->addLayout(line);
    row->addStretch(1);
    row->addWidget(m_mark);
    row->addWidget(m_join);
    // The meeting is read at the click, not captured here, so Join acts on whatever setMeeting
    // stored last.
    connect(m_join, &QPushButton::clicked, this, [this] {
        if (m_onJoin && m_meeting)
            m_onJoin(m_meeting);
    });
}

void MeetingChip::setMeeting(const MeetingPtr &meeting, const Timestamp &now)
{
    m_meeting = meeting;
    // Null only drops the meeting: the old texts stay, and the handlers do nothing because they
    // test m_meeting.
    if (!meeting)
        return;
    const MeetingStatus status = meeting->statusAt(now);
    m_glyph->setColour(status == MeetingStatus::live ? Token::positive : Token::accent);
    m_title->setText(meeting->title());
    m_time->setText(QStringLiteral(" · ") + clockTime(meeting->start()));
    m_mark->setStatus(status);
    // Join stays in the row in every state and is only disabled when joining is not possible; the
    // mark is what comes and goes.
    m_mark->setVisible(status == MeetingStatus::live || status == MeetingStatus::startingSoon);
    m_join->setEnabled(meeting->canJoinAt(now));
    // Must follow the two setText calls, because line() reads the labels back.
    setAccessibleName(line());
}

QString MeetingChip::line() const { return m_title->text() + m_time->text(); }

bool MeetingChip::event(QEvent *event)
{
    // Polish arrives before the first show, so the height is right from the start and again after
    // each theme change.
    if (event->type() == RuvoThemeChangeEvent::eventType() || event->type() == QEvent::Polish)
        setMinimumHeight(RuvoContext::of(this).type().phone ? 44 : 36);
    return QWidget::event(event);
}

void MeetingChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.fillRect(rect(), t.surface);
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    paintMeetingFocus(this, p, 4);
}

void MeetingChip::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the strip is dropped, so a press can be abandoned by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen && m_meeting)
        m_onOpen(m_meeting);
}

void MeetingChip::keyPressEvent(QKeyEvent *event)
{
    if (isChipOpenKey(event) && m_onOpen && m_meeting) {
        m_onOpen(m_meeting);
        return;
    }
    // Other keys go to the base class, which ignores them so that a parent can handle them.
    QWidget::keyPressEvent(event);
}

// ---- Chip slot ----

MeetingChipSlot::MeetingChipSlot(MeetingStorePtr store, QString channelId, Services services, MeetingAction onJoin,
                                 MeetingAction onOpen, double gutter, QWidget *parent)
    : QWidget(parent), m_channelId(std::move(channelId)),
      m_clock(new MeetingClock(*services.clock, *services.timers, this)),
      m_chip(new MeetingChip(std::move(onJoin), std::move(onOpen), gutter, this)), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("meeting-chip-slot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_chip->hide();
    // The size change is not shortened for reduced motion.
    m_anim->setDuration(180);
    m_anim->setEasingCurve(ruvoCurve());
    // Each step resizes the slot, not the chip: the chip keeps its full hinted height and the slot
    // clips it, so it is uncovered from the top instead of being squashed. m_height keeps the
    // fraction that the rounding drops.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_height = v.toDouble();
        setFixedHeight(int(std::round(m_height)));
        m_chip->setGeometry(0, 0, width(), m_chip->sizeHint().height());
    });
    // Hiding waits until the shrink has ended, otherwise the chip would vanish at its start.
    // m_shown is tested because it already holds the outcome of the latest refresh.
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            m_chip->hide();
        // The chip may have asked for another height while it grew.
        fit();
    });
    m_chip->installEventFilter(this);
    connect(m_clock, &MeetingClock::beat, this, [this] { refresh(); });
    // Starts closed, before setStore runs its first refresh, so a meeting found at once still
    // grows in from 0.
    setFixedHeight(0);
    setStore(std::move(store));
}

// Nothing is redone for the store already listened to. For another one the old listener is dropped
// first and m_loaded is cleared, so that the channel is read again from the new store.
void MeetingChipSlot::setStore(MeetingStorePtr store)
{
    if (store == m_store && m_listener.isActive())
        return;
    m_store = std::move(store);
    m_listener.reset();
    m_loaded = false;
    if (m_store)
        m_listener = m_store->listen(this, [this] {
            loadCheck();
            refresh();
        });
    loadCheck();
    refresh();
}

// Called again on every store change because meetings may be enabled only later. The flag is set
// before the read starts, so a change notice that arrives during the read cannot start a second
// one.
void MeetingChipSlot::loadCheck()
{
    if (m_loaded || !m_store || !m_store->enabled())
        return;
    m_loaded = true;
    // A failed read is not retried while the same conversation shows.
    detach(m_store->loadChannel(m_channelId));
}

// Decides what to show and whether the height jumps, animates or is left alone. A chip on its way
// out is not given a null meeting: it keeps its last text while the slot closes over it.
void MeetingChipSlot::refresh()
{
    const MeetingPtr next =
        m_store && m_store->enabled() ? m_store->chipFor(m_channelId, m_clock->now()) : MeetingPtr();
    const bool had = m_shown != nullptr;
    m_shown = next;
    if (next) {
        m_chip->setMeeting(next, m_clock->now());
        m_chip->show();
    }
    // Measured after setMeeting, so the hint belongs to the new text. With no meeting the target
    // is 0, but the chip's own geometry keeps its present height.
    const double target = next ? m_chip->sizeHint().height() : 0;
    m_chip->setGeometry(0, 0, width(), int(target ? target : m_chip->height()));
    // No chip has come or gone and nothing is moving, so the height is set directly; a new title
    // on a chip already shown does not animate.
    if (had == (next != nullptr) && m_anim->state() != QAbstractAnimation::Running) {
        m_height = target;
        setFixedHeight(int(target));
        if (!next)
            m_chip->hide();
        return;
    }
    // Without this return, every beat or store change during the 180 ms would start the same
    // movement afresh.
    if (m_anim->state() == QAbstractAnimation::Running && m_anim->endValue().toDouble() == target)
        return;
    m_anim->stop();
    // Starts from the present height, so a reversal does not jump: a chip that has reached 20 of
    // 36 when its meeting goes shrinks from 20 to 0. Stopping short of the end emits no finished
    // signal, so the hide step does not run early.
    m_anim->setStartValue(m_height);
    m_anim->setEndValue(target);
    m_anim->start();
}

bool MeetingChipSlot::event(QEvent *event)
{
    // The chip is placed by hand: it follows the slot's width.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fit();
    return QWidget::event(event);
}

// The filter sees the event before the chip has handled it, so fit is queued to measure the chip
// afterwards. The event itself is always passed on.
bool MeetingChipSlot::eventFilter(QObject *watched, QEvent *event)
{
    // A taller chip (the phone's type set, a wrapped line) asks through its own layout, which
    // this slot does not hold.
    if (watched == m_chip
        && (event->type() == QEvent::LayoutRequest || event->type() == RuvoThemeChangeEvent::eventType()))
        QMetaObject::invokeMethod(this, &MeetingChipSlot::fit, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MeetingChipSlot::fit()
{
    if (!m_shown)
        return;
    // The animation owns the height while it runs, so only the width is followed here; its
    // finished handler calls fit again to catch up.
    if (m_anim->state() == QAbstractAnimation::Running) {
        m_chip->setGeometry(0, 0, width(), m_chip->height());
        return;
    }
    const int h = m_chip->sizeHint().height();
    // m_height is set before the resize because the resize event calls fit again; that second call
    // finds the heights equal and stops there.
    if (int(std::round(m_height)) != h) {
        m_height = h;
        setFixedHeight(h);
    }
    m_chip->setGeometry(0, 0, width(), h);
}

QSize MeetingChipSlot::sizeHint() const { return {m_chip->sizeHint().width(), int(std::round(m_height))}; }

// A minimum width of 0 lets the conversation become narrower than the chip's hint.
QSize MeetingChipSlot::minimumSizeHint() const { return {0, int(std::round(m_height))}; }

// ---- Card ----

MeetingCard::MeetingCard(MeetingCardActions actions, QWidget *parent) : QWidget(parent), m_actions(std::move(actions))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *grid = new QHBoxLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(10);
    m_glyph = new MeetingGlyph(16, Token::accent, false, this);
    grid->addWidget(m_glyph, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    grid->addLayout(column, 1);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    m_title = new ClampedText(TextRole::rowTitle, Token::ink, this);
    m_title->setMaxLines(2);
    m_mark = new MeetingStatusMark(MeetingStatus::upcoming, this);
    head->addWidget(m_title, 1);
    head->addWidget(m_mark, 0, Qt::AlignTop);
    column->addLayout(head);
    m_when = new ClampedText(TextRole::meta, Token::inkMuted, this);
    column->addWidget(m_when);
    m_notes = new ClampedText(TextRole::preview, Token::ink, this);
    m_notes->setMaxLines(3);
    column->addWidget(m_notes);
    // The buttons have a parent of their own so that the row and its top margin disappear
    // together.
    m_buttons = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    m_join = new MeetingJoinButton(m_buttons);
    auto *edit = meetingQuietButton(QStringLiteral("Edit"), QStringLiteral("meeting-edit"), m_buttons);
    auto *cancel = meetingQuietButton(QStringLiteral("Cancel meeting"), QStringLiteral("meeting-cancel"), m_buttons);
    m_edit = edit;
    m_cancel = cancel;
    row->addWidget(m_join);
    row->addWidget(edit);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addWidget(m_buttons);
    // The handlers look up m_actions at the click, so callbacks replaced through setActions take
    // effect without reconnecting.
    connect(m_join, &QPushButton::clicked, this, [this] {
        if (m_actions.onJoin && m_meeting)
            m_actions.onJoin(m_meeting);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_actions.onEdit && m_meeting)
            m_actions.onEdit(m_meeting);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { detach(askCancel()); });
}

void MeetingCard::setMeeting(const MeetingPtr &m, const Timestamp &now, bool readOnly, bool mayManage)
{
    m_meeting = m;
    if (!m)
        return;
    setObjectName(QStringLiteral("meeting-card-") + m->id());
    const MeetingStatus status = m->statusAt(now);
    const bool finished = status == MeetingStatus::ended || status == MeetingStatus::canceled;
    // All three conditions are needed: someone who may manage the meeting still gets no Edit or
    // Cancel in a read-only view or once it has ended.
    const bool manage = !readOnly && mayManage && !finished;
    m_glyph->setColour(finished ? Token::inkMuted : Token::accent);
    m_title->setText(m->title());
    m_title->setColour(finished ? Token::inkMuted : Token::ink);
    // Ended and canceled meetings are both muted, but only a canceled one is struck through.
    m_title->setStrike(status == MeetingStatus::canceled);
    m_mark->setStatus(status);
    m_when->setText(meetingWhen(*m));
    // Trimmed first, so notes made only of spaces or line breaks hide the label instead of leaving
    // a gap.
    const QString notes = m->notes().trimmed();
    m_notes->setText(notes);
    m_notes->setVisible(!notes.isEmpty());
    m_buttons->setVisible(!finished);
    m_join->setEnabled(m->canJoinAt(now));
    m_edit->setVisible(manage);
    m_cancel->setVisible(manage);
    setAccessibleName(m->title() + QStringLiteral(", ") + meetingStatusLabel(status) + QStringLiteral(", ")
                      + meetingWhen(*m));
}

// Measured at no more than the maximum width: offered 600, the card wraps its text at 420, and a
// height computed for 600 could be too small.
int MeetingCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(std::min(width, 420)); }

QCoro::Task<> MeetingCard::askCancel()
{
    // The card can be destroyed while the question is open, so alive is tested before any member
    // is read. The meeting is read after the answer, which passes on the copy set last.
    const Guard alive(this);
    QCoro::Task<bool> asking = confirmCancelMeeting(this);
    const bool yes = co_await std::move(asking);
    if (yes && alive && m_actions.onCancel && m_meeting)
        m_actions.onCancel(m_meeting);
}

void MeetingCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    paintOutlinedBox(p, QRectF(rect()), t.surfaceLine, t.surface, 8);
    paintMeetingFocus(this, p, 8);
}

void MeetingCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_actions.onOpen
        && m_meeting)
        m_actions.onOpen(m_meeting);
}

void MeetingCard::keyPressEvent(QKeyEvent *event)
{
    if (isChipOpenKey(event) && m_actions.onOpen && m_meeting) {
        m_actions.onOpen(m_meeting);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Message card ----

MeetingMessageCard::MeetingMessageCard(MeetingStorePtr store, MeetingPtr meeting, Services services, bool readOnly,
                                       bool mayManage, MeetingCardActions actions, QWidget *parent)
    : QWidget(parent), m_store(std::move(store)), m_meeting(std::move(meeting)), m_readOnly(readOnly),
      m_mayManage(mayManage), m_clock(new MeetingClock(*services.clock, *services.timers, this)),
      m_card(new MeetingCard(std::move(actions), this))
{
    setObjectName(QStringLiteral("meeting-message-") + (m_meeting ? m_meeting->id() : QString()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->addWidget(m_card, 0, Qt::AlignLeft);
    // No wider than the card, so its height is asked for at the width it wraps at.
    setMaximumWidth(m_card->maximumWidth());
    connect(m_clock, &MeetingClock::beat, this, [this] { refresh(); });
    if (m_store)
        m_listener = m_store->listen(this, [this] { refresh(); });
    refresh();
}

void MeetingMessageCard::refresh()
{
    const bool on = m_store && m_store->enabled() && m_meeting;
    m_card->setVisible(on);
    if (!on) {
        // Closes the column's margins too, which would otherwise leave 8 pixels under the message.
        setFixedHeight(0);
        return;
    }
    // Undoes setFixedHeight(0), which pinned both the minimum and the maximum; without it the card
    // would stay closed after meetings are turned on again.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    // m_meeting stays the copy given at construction and is resolved anew each time, so edits in
    // the store show up here.
    m_card->setMeeting(m_store->resolve(m_meeting), m_clock->now(), m_readOnly, m_mayManage);
    updateGeometry();
}

} // namespace ruvo
