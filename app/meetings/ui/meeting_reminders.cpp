/*
 * Stacks a banner for each current meeting reminder in the lower right of another widget and keeps
 * the stack in step with the store. A change in the store or its reminders, or a beat of the
 * clock, leads to refresh(), which matches banners to meetings by id and then calls place() to
 * measure and position them. Each banner sits in a slot that fades it in once. The buttons don't
 * remove a banner themselves: they dismiss the reminder in the store, and the banner goes at a
 * refresh that no longer lists it.
 */
#include "meetings/ui/meeting_reminders.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/virtual_column.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/meeting_marks.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {
// Margin on each side of a banner in which its shadow is painted. It counts in the widget's size
// but not in the visible box, so the sums in place() keep adding or removing it.
constexpr int kShadowRoom = 12;
} // namespace

// ---- Banner ----

MeetingReminderBanner::MeetingReminderBanner(std::function<void()> onJoin, std::function<void()> onDismiss,
                                             QWidget *parent)
    : QWidget(parent)
{
    // A visible box of 400 plus the shadow margins, 424 in all.
    setMaximumWidth(400 + 2 * kShadowRoom);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowRoom + 14, kShadowRoom + 12, kShadowRoom + 12, kShadowRoom + 12);
    row->setSpacing(12);
    row->addWidget(new MeetingGlyph(18, Token::accent, false, this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_line = new ClampedText(TextRole::body, Token::ink, this);
    m_line->setWeight(500);
    m_line->setMaxLines(2);
    m_place = new ClampedText(TextRole::meta, Token::inkMuted, this);
    m_place->setMaxLines(1);
    column->addWidget(m_line);
    column->addWidget(m_place);
    row->addLayout(column, 1);
    auto *join = new MeetingJoinButton(this);
    auto *dismiss = meetingQuietButton(QStringLiteral("Dismiss"), QStringLiteral("meeting-dismiss"), this);
    row->addWidget(join, 0, Qt::AlignVCenter);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    connect(join, &QPushButton::clicked, this, [onJoin] {
        // Calling an empty std::function throws, so a banner made without a callback just ignores
        // the click.
        if (onJoin)
            onJoin();
    });
    connect(dismiss, &QPushButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
}

// Runs at each refresh, also for a banner already on show, which keeps the wording in step with
// now. m must not be null. Without a given place the meeting's own is used; an empty one, given or
// own, hides the second line.
void MeetingReminderBanner::setMeeting(const MeetingPtr &m, const Timestamp &now, const std::optional<QString> &place)
{
    setObjectName(QStringLiteral("meeting-reminder-") + m->id());
    m_line->setText(meetingReminderLine(*m, now));
    const QString where = place.value_or(m->place());
    m_place->setText(where);
    m_place->setVisible(!where.isEmpty());
    setAccessibleName(m_line->text());
}

QString MeetingReminderBanner::line() const { return m_line->text(); }

// isHidden reports the explicit hiding done in setMeeting, so the text is right even while a
// parent is not yet on screen; isVisible would be false then.
QString MeetingReminderBanner::placeText() const { return m_place->isHidden() ? QString() : m_place->text(); }

void MeetingReminderBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const QRectF box = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
    paintBoxShadows(p, box, 8, t.shadow);
    paintOutlinedBox(p, box, t.surfaceLine, t.raised, 8);
}

// ---- Entrance ----

MeetingBannerEnter::MeetingBannerEnter(MeetingReminderBanner *banner, QWidget *parent)
    : QWidget(parent), m_banner(banner), m_fade(new QGraphicsOpacityEffect(this))
{
    m_banner->setParent(this);
    m_banner->setGraphicsEffect(m_fade);
    m_fade->setOpacity(1);
}

QSize MeetingBannerEnter::sizeHint() const { return m_banner->sizeHint(); }

// There is no animation before the first show or after the entrance has finished.
bool MeetingBannerEnter::entering() const { return m_anim && m_anim->state() == QAbstractAnimation::Running; }

void MeetingBannerEnter::showEvent(QShowEvent *)
{
    // The host hides and shows itself as reminders come and go; without this flag a slot shown
    // again would replay its entrance.
    if (m_started)
        return;
    m_started = true;
    const bool reduced = reducedMotionAt(this);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(200);
    m_anim->setEasingCurve(ruvoCurve());
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this, reduced](const QVariant &v) {
        m_t = v.toDouble();
        m_fade->setOpacity(m_t);
        // With reduced motion the banner still fades, but the steps don't move it.
        if (!reduced)
            place();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        // Sets the exact end state, full opacity and no drop, also when the steps did not call
        // place().
        m_t = 1;
        m_fade->setOpacity(1);
        place();
        // Released once done; a banner enters only once.
        m_anim->deleteLater();
        // Cleared at once, so entering() can't read the animation after its deferred deletion.
        m_anim = nullptr;
    });
    m_t = 0;
    // Made transparent before the start, so the banner doesn't flash at full strength first.
    m_fade->setOpacity(0);
    m_anim->start();
}

void MeetingBannerEnter::resizeEvent(QResizeEvent *) { place(); }

void MeetingBannerEnter::place()
{
    const int h = height();
    // The banner starts 12% of its height too low and rises: at a height of 100 the drop is 12 at
    // the start, 6 when m_t is 0.5 and 0 at the end.
    const int drop = int(std::round((1 - m_t) * 0.12 * h));
    m_banner->setGeometry(0, drop, width(), h);
}

// ---- Host ----

MeetingReminderHost::MeetingReminderHost(MeetingReminderHostArgs args, QWidget *over)
    : QWidget(over), m_args(std::move(args)), m_over(over),
      m_clock(new MeetingClock(*m_args.services.clock, *m_args.services.timers, this))
{
    setObjectName(QStringLiteral("meeting-reminders"));
    over->installEventFilter(this);
    connect(m_clock, &MeetingClock::beat, this, [this] { refresh(); });
    // The lists under the banners get the room they cover, so their last rows still show.
    setFloatingCover(this);
    // Comes last because it refreshes and places at once, which needs the clock. It gets a copy of
    // the pointer, which it moves back into m_args.
    setStore(m_args.store);
}

// Accepts null: the old listeners are dropped and the refresh then clears the banners.
void MeetingReminderHost::setStore(MeetingStorePtr store)
{
    m_args.store = std::move(store);
    m_storeListener.reset();
    m_remindersListener.reset();
    if (m_args.store) {
        m_storeListener = m_args.store->listen(this, [this] { refresh(); });
        m_remindersListener = m_args.store->reminders().listen(this, [this] { refresh(); });
    }
    refresh();
}

QList<MeetingReminderBanner *> MeetingReminderHost::banners() const
{
    QList<MeetingReminderBanner *> out;
    for (MeetingBannerEnter *e : m_order)
        out << e->banner();
    return out;
}

// Reuses the slot of a meeting that is still listed, so its entrance doesn't start over, and takes
// the order from the reminders list.
void MeetingReminderHost::refresh()
{
    const MeetingList shown =
        m_args.store && m_args.store->enabled() ? m_args.store->reminders().value() : MeetingList{};
    // Read once, so all banners are worded for the same moment.
    const Timestamp now = m_clock->now();
    QHash<QString, MeetingBannerEnter *> kept;
    QList<MeetingBannerEnter *> order;
    for (const MeetingPtr &m : shown) {
        // take() also removes the slot from m_slots, so what is left there after the loop belongs
        // to reminders that are gone. An unknown id gives null.
        MeetingBannerEnter *slot = m_slots.take(m->id());
        if (!slot) {
            const QString id = m->id();
            auto *banner = new MeetingReminderBanner(
                [this, id] {
                    // Looked up at the click, so onJoin gets the meeting as the store has it now,
                    // and before dismiss(), so it doesn't depend on what that drops. If the store
                    // no longer knows the id, the reminder is dismissed without joining.
                    const MeetingPtr held = m_args.store ? m_args.store->find(id) : nullptr;
                    if (m_args.store)
                        m_args.store->dismiss(id);
                    if (held && m_args.onJoin)
                        m_args.onJoin(held);
                },
                [this, id] {
                    if (m_args.store)
                        m_args.store->dismiss(id);
                });
            slot = new MeetingBannerEnter(banner, this);
            slot->setObjectName(QStringLiteral("reminder-slot-") + id);
        }
        std::optional<QString> place;
        if (m_args.placeFor)
            place = m_args.placeFor(*m);
        slot->banner()->setMeeting(m, now, place);
        kept.insert(m->id(), slot);
        order << slot;
    }
    // Deletion is deferred because a refresh may have been set off by a click in the very banner
    // that goes.
    for (MeetingBannerEnter *gone : std::as_const(m_slots))
        gone->deleteLater();
    // Hidden right away, since the deletion waits for the event loop.
    for (MeetingBannerEnter *gone : std::as_const(m_slots))
        gone->hide();
    m_slots = kept;
    m_order = order;
    place();
}

void MeetingReminderHost::place()
{
    if (!m_over)
        return;
    if (m_order.isEmpty()) {
        hide();
        // Tells the lists beneath that nothing covers them any more.
        floatingCoverChanged(this);
        return;
    }
    const bool phone = RuvoContext::of(this).type().phone;
    const QSize area = m_over->size();
    // The banners are at most 400 wide and right-aligned in their column (on phones, the window
    // less 8 each side); they are measured at the width they get.
    const int column = phone ? area.width() - 16 + 2 * kShadowRoom : area.width() - 24 + kShadowRoom;
    // On a 390 wide phone the column is 398, so the visible box is 374; in a window 1000 wide the
    // column of 988 is capped at 424, a box of 400.
    const int width = std::min(400 + 2 * kShadowRoom, column);
    int y = 0;
    QList<std::pair<MeetingBannerEnter *, int>> heights;
    for (MeetingBannerEnter *slot : m_order) {
        // A layout without height-for-width answers -1; the size hint is used then.
        const int h = slot->banner()->heightForWidth(width) > 0 ? slot->banner()->heightForWidth(width)
                                                                : slot->banner()->sizeHint().height();
        heights.append({slot, h});
    }
    for (auto &[slot, h] : heights) {
        slot->setGeometry(0, y, width, h);
        slot->show();
        // Neighbouring shadow margins overlap to leave 8 between the boxes: with slots 84 high the
        // second starts at 68, so the first box ends at 72 and the next begins at 80.
        y += h - 2 * kShadowRoom + 8;
    }
    // Takes off the last gap and puts back the outer margins: two slots of 84 give y = 136 and a
    // total of 152, where the second slot ends.
    const int total = y - 8 + 2 * kShadowRoom;
    const int right = phone ? 8 : 24;
    const int left = area.width() - right - width + kShadowRoom;
    const int bottom = area.height() - (phone ? 80 : 88);
    // The margins reach past the visible edge. In an area 700 high, bottom is 612; a stack of 152
    // starts at 472 and ends at 624, with its last box ending at 612.
    setGeometry(left, bottom - total + kShadowRoom, width, total);
    show();
    raise();
    floatingCoverChanged(this);
}

bool MeetingReminderHost::event(QEvent *event)
{
    // Another type set (the phone's, once the window narrows) gives the banners other heights;
    // they are measured once the whole subtree has it.
    if (event->type() == RuvoThemeChangeEvent::eventType())
        QMetaObject::invokeMethod(this, &MeetingReminderHost::place, Qt::QueuedConnection);
    return QWidget::event(event);
}

bool MeetingReminderHost::eventFilter(QObject *watched, QEvent *event)
{
    // A child added later would lie above the banners, so place() runs again and raises them.
    if (watched == m_over && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace ruvo
