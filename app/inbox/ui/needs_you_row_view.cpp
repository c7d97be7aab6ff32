/*
 * Draws one inbox row and turns clicks, hover buttons, the Later menu, swipes, long presses and
 * accessibility actions into the same few private moves. Opening and finishing leave through the
 * hooks, while snoozing goes straight to the store. set() loads an item and refreshes what depends
 * on it; forget() resets the row before it is reused for another item. The sheets run as detached
 * coroutines that take a guard from m_shown before they wait, so an answer arriving after forget()
 * is dropped. On the phone, press, move and release share the drag, long-press and busy flags,
 * which decide whether a touch ends as a click, a swipe or a sheet.
 */
#include "inbox/ui/needs_you_row_view.h"

#include "base/async.h"
#include "base/guard.h"
#include "inbox/inbox_labels.h"
#include "inbox/needs_you_store.h"
#include "inbox/needs_you_target.h"
#include "inbox/ui/inbox_paint.h"
#include "inbox/ui/later_sheet.h"
#include "inbox/ui/needs_you_views.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/popup_menu.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace ruvo {

using namespace inbox_paint;

namespace {

// A share of the row's width: on a row 390 wide the drag must reach 0.4 * 390 = 156 px before
// letting go confirms it.
constexpr qreal kSwipeThreshold = 0.4;
constexpr qreal kSwipeBand = 64;
constexpr qreal kDragSlop = 8;

// Assistive technology: a button whose actions are the row's moves.
class NeedsYouRowAccessible : public QAccessibleWidget {
public:
    explicit NeedsYouRowAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Button) {}
    NeedsYouRowView *row() const { return static_cast<NeedsYouRowView *>(widget()); }
    // The press action is added here, outside the row's own list, so it stays on offer while a
    // ghost leaves that list empty.
    QStringList actionNames() const override { return QStringList{pressAction()} + row()->accessibleActionNames(); }
    void doAction(const QString &name) override
    {
        // Press goes through click() and so takes the same path as a tap; other names are checked
        // again by runAccessibleAction().
        if (name == pressAction())
            row()->click();
        else
            row()->runAccessibleAction(name);
    }
    QAccessible::State state() const override
    {
        // The button role has no notion of a selected row, so selection is reported as the checked
        // state.
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->isSelected();
        return s;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    // Qt passes the class name from the meta-object, namespace included, so renaming the class or
    // moving it to another namespace must be matched here or the row falls back to the plain
    // widget interface.
    if (className == QLatin1String("ruvo::NeedsYouRowView") && object && object->isWidgetType())
        return new NeedsYouRowAccessible(static_cast<QWidget *>(object));
    // Null tells Qt to go on to other factories for this object.
    return nullptr;
}

void installAccessibleFactory()
{
    // The static initialiser runs for the first row built and is skipped for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// A row of the long-press sheet.
class ActionSheetRow : public QAbstractButton {
public:
    ActionSheetRow(RuvoGlyph glyph, const QString &label, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
    {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on pointer enter and leave, which paintEvent() relies on because it
        // reads underMouse().
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(280, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            p.fillRect(rect(), t.fillSubtle);
        const qreal cy = height() / 2.0;
        paintInboxGlyph(p, m_glyph, t.inkMuted, QRectF(16, cy - 11, 22, 22));
        const RuvoTextStyle &s = ctx.type().body;
        // The text starts at 16 + 22 + 16 = 54; taking 70 from the width leaves 16 free at the far
        // end as well.
        drawText(p, s, t.ink, text(), 16 + 22 + 16, baseline(s, cy), width() - 70);
        if (hasFocus())
            paintFocusRing(p, rect(), t.emphasis, 0);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // These keys act on the press itself; left to the base class, Space would click on its
        // release.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    RuvoGlyph m_glyph;
};

} // namespace

NeedsYouRowView::NeedsYouRowView(const InboxMetrics &metrics, Hooks hooks, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_hooks(std::move(hooks))
{
    installAccessibleFactory();
    setMinHeight(metrics.phone ? 64 : 56);
    setPadding(metrics.phone ? QMarginsF(16, 10, 16, 10) : QMarginsF(8, 8, 8, 8));
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked, this, [this] { open(InboxItemIntent::open); });
    // During a fade both bodies are painted with opposite opacities: at 0.25 the item has 0.75 and
    // the ghost 0.25. At either end just one is painted. Both follow the swipe offset, so the
    // content moves with the finger.
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        const qreal v = ghostFade();
        const QRectF shifted = r.translated(m_swipeOffset, 0);
        if (v < 1)
            paintItem(p, shifted, 1 - v);
        if (v > 0)
            paintGhost(p, shifted, v);
    });

    m_fade = new QVariantAnimation(this);
    m_fade->setEasingCurve(ruvoCurve());
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_slide = new QVariantAnimation(this);
    m_slide->setEasingCurve(ruvoCurve());
    // Writes the offset directly instead of calling setSwipe(), so gliding home neither brings the
    // band back nor triggers haptics.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_swipeOffset = v.toReal();
        update();
    });

    // Hover actions: reply or call back, done, later.
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("needs-you-actions"));
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_replyButton = new InboxIconButton(RuvoGlyph::reply, QStringLiteral("Reply"), 16, 28, m_actions);
    m_replyButton->setObjectName(QStringLiteral("needs-you-reply"));
    auto *doneButton = new InboxIconButton(RuvoGlyph::done, QStringLiteral("Done"), 16, 28, m_actions);
    doneButton->setObjectName(QStringLiteral("needs-you-done"));
    auto *laterButton = new InboxIconButton(RuvoGlyph::later, QStringLiteral("Later"), 16, 28, m_actions);
    // toggleLaterMenu() looks this button up by its object name to anchor the menu, so both
    // strings must stay the same.
    laterButton->setObjectName(QStringLiteral("needs-you-later"));
    row->addWidget(m_replyButton);
    row->addWidget(doneButton);
    row->addWidget(laterButton);
    connect(m_replyButton, &QAbstractButton::clicked, this, [this] { open(replyIntent()); });
    connect(doneButton, &QAbstractButton::clicked, this, [this] { done(); });
    connect(laterButton, &QAbstractButton::clicked, this, [this] { toggleLaterMenu(); });
    m_actions->hide();

    // Watches focus across the application because focus can move to or from a child button
    // without the row itself getting a focus event.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { refreshActions(); });

    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // A ghost may have arrived or a drag begun since the press, hence the second check. The
    // m_longPressed flag makes the coming release end quietly, and clearing the down state keeps
    // it from counting as a click.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!canSwipe() || m_dragging)
            return;
        m_longPressed = true;
        setDown(false);
        openActionsSheet();
    });
}

NeedsYouRowView::~NeedsYouRowView()
{
    // Qt would drop this connection only in the QObject destructor. By then the row's own members
    // are gone, and a focus change while the children are being deleted would still call
    // refreshActions().
    disconnect(m_focusWatch);
    if (m_menu)
        m_menu->close();
}

void NeedsYouRowView::set(const NeedsYouGroup &group, NeedsYouStore *store, Timestamp now,
                          const std::optional<NeedsYouGhost> &ghost, const std::optional<QString> &ghostName,
                          bool selected)
{
    // Must be read before m_ghost is overwritten below, since it is what tells a change of ghost
    // from a repeated redraw.
    const bool hadGhost = m_ghost.has_value();
    // Reads the flag and clears it in one step, so it is true just for the first set() after
    // construction or forget().
    const bool fresh = std::exchange(m_fresh, false);
    m_group = group;
    m_store = store;
    m_now = now;
    m_ghost = ghost;
    m_ghostName = ghostName;
    // Looked up again on each set(); without a store the row counts as not woken early.
    m_wokeEarly = store && store->wokeEarly(group.rowKey());
    setSelected(selected);
    // The reply button's object name records which of the two forms it was built in. Comparing it
    // with this flag rebuilds the button only when the item changes between a missed call and
    // another kind.
    const bool missed = group.kind == NeedsYouKind::missedCall;
    m_replyButton->setAccessibleName(replyLabel());
    m_replyButton->setToolTip(replyLabel());
    // The reply button's glyph follows the kind: rebuild it in place when it changes.
    if ((missed && m_replyButton->objectName() != QLatin1String("needs-you-call-back"))
        || (!missed && m_replyButton->objectName() != QLatin1String("needs-you-reply"))) {
        auto *layout = static_cast<QHBoxLayout *>(m_actions->layout());
        auto *next = new InboxIconButton(missed ? RuvoGlyph::call : RuvoGlyph::reply, replyLabel(), 16, 28, m_actions);
        next->setObjectName(missed ? QStringLiteral("needs-you-call-back") : QStringLiteral("needs-you-reply"));
        // The new button needs its own connection, as the old one's goes away with it. The intent
        // is worked out at the click, from the group held then.
        connect(next, &QAbstractButton::clicked, this, [this] { open(replyIntent()); });
        layout->replaceWidget(m_replyButton, next);
        // In its place among the siblings too: a list walks a row's Tab stops in that order.
        next->stackUnder(m_replyButton);
        // Deferred deletion keeps the old button alive in case this call was reached from its own
        // click signal.
        m_replyButton->deleteLater();
        m_replyButton = next;
    }
    // A fresh row also passes over the announcement below, so reusing a row for an item that
    // already has a ghost is not spoken as a change.
    if (fresh) {
        m_fade->stop(); // an item first shown as it is, without the cross-fade of a change
    } else if (hadGhost != m_ghost.has_value()) {
        // Cross-fade between the item and the ghost.
        const qreal from = ghostFade();
        m_fade->stop();
        m_fade->setStartValue(from);
        m_fade->setEndValue(m_ghost ? 1.0 : 0.0);
        m_fade->setDuration(int(RuvoMotion::fade(platformSettingsOf(this), Millis(160)).count()));
        m_fade->start();
        if (m_ghost)
            announceInbox(this);
    }
    // These calls read the group, ghost, name and time stored above, so they have to come after
    // the assignments.
    setGhostAction();
    setSemanticsLabel(semantics());
    refreshActions();
    update();
}

// Ends whatever is under way and clears the per-item state. The group and the store pointer keep
// their old values until the next set().
void NeedsYouRowView::forget()
{
    // Guards taken earlier by the sheet coroutines stop holding from here on, so those coroutines
    // return without touching the row.
    m_shown.invalidate();
    if (m_menu)
        m_menu->close();
    // The wake choice made in the Later menu belongs to the old item; the next one starts from the
    // default again.
    m_wakeOnReply = true;
    m_fade->stop();
    m_slide->stop();
    m_longPress->stop();
    m_swipeProgress = 0;
    m_swipeReached = false;
    m_swipeOffset = 0;
    // laterSwipe() returns without clearing this flag once its guard has lapsed. If it stayed set
    // here, the reused row would refuse new swipes.
    m_swipeBusy = false;
    m_pressAt.reset();
    m_dragging = false;
    m_longPressed = false;
    m_ghost.reset();
    m_fresh = true;
}

qreal NeedsYouRowView::ghostFade() const
{
    if (m_fade->state() == QAbstractAnimation::Running)
        return m_fade->currentValue().toReal();
    return m_ghost ? 1.0 : 0.0;
}

void NeedsYouRowView::setGhostAction()
{
    // A ghost can come without an undo; then, as with no ghost at all, the button is removed.
    const std::optional<NeedsYouUndo> undo = m_ghost ? NeedsYouStore::undoFor(*m_ghost) : std::nullopt;
    if (!undo) {
        setAction(nullptr);
        return;
    }
    auto *action = this->action();
    if (!action) {
        action = new InboxQuietAction(metrics(), QStringLiteral("Undo"), QString());
        action->setObjectName(QStringLiteral("needs-you-ghost-undo"));
        // The button is kept across calls to set(), so the undo is looked up at the click from the
        // ghost held at that moment rather than captured when the button was made.
        connect(action, &QAbstractButton::clicked, this, [this] {
            if (!m_ghost || !m_store)
                return;
            if (const auto u = NeedsYouStore::undoFor(*m_ghost))
                detach(m_store->undo(*u));
        });
        setAction(action);
    }
    // Runs for a reused button too, because the ghost's line may have changed since the last
    // set().
    action->setLabels(QStringLiteral("Undo"), QStringLiteral("Undo: ") + ghostLine());
}

InboxItemIntent NeedsYouRowView::replyIntent() const
{
    return m_group.kind == NeedsYouKind::missedCall ? InboxItemIntent::callBack : InboxItemIntent::reply;
}

QString NeedsYouRowView::replyLabel() const
{
    return m_group.kind == NeedsYouKind::missedCall ? QStringLiteral("Call back") : QStringLiteral("Reply");
}

QString NeedsYouRowView::kindLine() const { return m_wokeEarly ? QStringLiteral("Back early") : m_group.kindLabel(); }

QString NeedsYouRowView::timeLabel() const
{
    if (m_group.state == NeedsYouState::later && m_group.laterUntil)
        return needsYouBackLabel(m_group.laterUntil->timestamp(), m_now);
    return needsYouRowTime(m_group.lastAt.timestamp(), m_now);
}

QString NeedsYouRowView::ghostLine() const { return m_ghost ? needsYouGhostLabel(*m_ghost, m_ghostName) : QString(); }

QString NeedsYouRowView::semantics() const
{
    if (m_ghost)
        return ghostLine();
    QStringList parts;
    // Empty parts are left out so the spoken text has no doubled commas: without a channel it runs
    // name, kind, preview, time.
    for (const QString &p :
         {m_group.actorName(), m_group.channelText(), m_group.kindLabel(), m_group.preview, timeLabel()})
        if (!p.isEmpty())
            parts << p;
    if (m_group.state == NeedsYouState::unseen)
        parts << QStringLiteral("new");
    return parts.join(QStringLiteral(", "));
}

QStringList NeedsYouRowView::accessibleActionNames() const
{
    if (m_ghost)
        return {};
    QStringList names{replyLabel(), QStringLiteral("Done")};
    // Later is answered with the sheet, which is the phone's form of the move; a desktop row has
    // its own Later button among the hover actions.
    if (metrics().phone)
        names << QStringLiteral("Later");
    return names;
}

void NeedsYouRowView::runAccessibleAction(const QString &name)
{
    // Checks against the names valid right now, so a name kept from before a ghost appeared, or
    // Later on a desktop row, does nothing. It also means the final branch can be reached with the
    // reply label alone.
    if (!accessibleActionNames().contains(name))
        return;
    if (name == QLatin1String("Done"))
        done();
    else if (name == QLatin1String("Later"))
        openLaterSheet();
    else
        open(replyIntent());
}

void NeedsYouRowView::open(InboxItemIntent intent)
{
    if (m_hooks.onOpen)
        m_hooks.onOpen(needsYouTarget(m_group, intent));
}

void NeedsYouRowView::done()
{
    if (m_hooks.onDone)
        m_hooks.onDone(m_group);
}

void NeedsYouRowView::snooze(const LaterAnswer &answer)
{
    // The store's task is detached, so the row does not wait for the result. Without a store the
    // answer is dropped.
    if (m_store)
        detach(m_store->snooze(m_group, answer.untilTimestamp(), answer.wakeOnReply));
}

// ---- desktop hover actions ----

void NeedsYouRowView::refreshActions()
{
    // An open menu keeps the buttons up after the pointer has left the row, since the menu hangs
    // from one of them.
    const bool show = !metrics().phone && !m_ghost && (isActive() || m_menu);
    if (show == m_actions->isVisible())
        return;
    if (show) {
        // Placed before being shown, so the buttons do not appear for a moment at an old position.
        placeActions();
        m_actions->show();
        m_actions->raise();
    } else {
        m_actions->hide();
    }
    update();
}

void NeedsYouRowView::placeActions()
{
    const QSize s = m_actions->sizeHint();
    const QRectF f = fillRect();
    // 5 above the body's top and 4 beyond its end edge.
    const qreal right = f.right() - 8 + 4;
    // With the fill ending at 400 and buttons 84 wide, the right edge is 400 - 8 + 4 = 396, the
    // left 312 and the top 3. The two 8s repeat the desktop padding set in the constructor and
    // must change with it.
    m_actions->setGeometry(qRound(right - s.width()), qRound(8 - 5.0), s.width(), s.height());
}

void NeedsYouRowView::toggleLaterMenu()
{
    if (m_menu) {
        m_menu->close();
        return;
    }
    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("needs-you-later-menu"));
    menu->setItemHeight(metrics().phone ? 48 : 36);
    // The menu reports its wake switch back to the row, so opening it again for the same item
    // starts from the last choice.
    laterMenuItems(
        menu, this, nowLocal(), [this](const LaterAnswer &answer) { snooze(answer); },
        [this](bool on) { m_wakeOnReply = on; }, m_wakeOnReply);
    QWidget *anchor = m_actions->findChild<QWidget *>(QStringLiteral("needs-you-later"));
    // Set before opening, so that the finished handler and refreshActions() already see this menu
    // as the current one.
    m_menu = menu;
    connect(menu, &Route::finished, this, [this, menu] {
        // Compares first, so a menu that finishes late cannot clear the pointer to a newer one.
        if (m_menu == menu)
            m_menu = nullptr;
        refreshActions();
    });
    // If the Later button is hidden the whole row serves as the anchor. A false result means
    // nothing opened, and the pointer is cleared so that the row does not count as having an open
    // menu.
    if (!menu->openBelow(anchor && anchor->isVisible() ? anchor : static_cast<QWidget *>(this)))
        m_menu = nullptr;
    refreshActions();
}

void NeedsYouRowView::enterEvent(QEnterEvent *e)
{
    InboxRowFrame::enterEvent(e);
    refreshActions();
}

void NeedsYouRowView::leaveEvent(QEvent *e)
{
    InboxRowFrame::leaveEvent(e);
    refreshActions();
}

void NeedsYouRowView::resizeEvent(QResizeEvent *e)
{
    InboxRowFrame::resizeEvent(e);
    // The button strip is in no layout of the row, so it has to be moved by hand when the right
    // edge shifts.
    placeActions();
}

// ---- painting ----

void NeedsYouRowView::paintEvent(QPaintEvent *e)
{
    // Painted before the frame, so the shifted content comes out on top of the band.
    if (m_swipeOffset != 0) {
        QPainter p(this);
        paintBand(p);
    } // one painter at a time on the widget
    InboxRowFrame::paintEvent(e);
    // Painted after the frame to cover text that runs beneath the buttons. Child widgets paint
    // after their parent, so the buttons themselves stay on top of this box.
    if (m_actions->isVisible()) {
        // The actions sit on a box of the row's own fill.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(rowState().background);
        p.drawRoundedRect(QRectF(m_actions->geometry()), 6, 6);
    }
}

void NeedsYouRowView::paintItem(QPainter &p, const QRectF &r, qreal opacity)
{
    const InboxMetrics &m = metrics();
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m.type();
    p.save();
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal tile = m.phone ? 36 : 28;
    const qreal cy = r.center().y();
    const QRectF tileBox(r.left(), cy - tile / 2, tile, tile);
    const qreal glyph = m.phone ? 18 : 16;
    if (m_group.actor) {
        paintPersonTile(p, tileBox, m_group.actor->username,
                        PersonTile::initialsFor(m_group.actor->username, m_group.actorName()));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(tileBox, 8, 8);
        paintInboxGlyph(p, needsYouGlyph(m_group.kind), t.inkMuted,
                        QRectF(tileBox.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)));
    }
    const qreal x = tileBox.right() + (m.phone ? 12 : 8);
    const qreal right = r.right();
    const bool unseen = m_group.state == NeedsYouState::unseen;
    const RuvoTextStyle &nameStyle = unseen ? type.rowTitle : type.rowTitleSeen;
    const qreal gap = m.phone ? 4 : 2;
    const qreal h1 = nameStyle.lineHeight();
    // The second line holds a glyph as well as text, so it takes the height of the taller one.
    const qreal h2 = qMax(type.rowTitleSeen.lineHeight(), glyph);
    // Centres both lines as one block. With cy 28, h1 20, gap 2 and h2 18 the block is 40 high and
    // starts at 8; the line centres then fall at 18 and 39.
    const qreal top = cy - (h1 + gap + h2) / 2;

    // First line: name, channel, time.
    const qreal y1 = baseline(nameStyle, top + h1 / 2);
    const QString name = m_group.actorName();
    const QString channel = m_group.channelText();
    const QString time = timeLabel();
    const qreal timeW = advance(type.meta, time);
    // The time's width is set aside first, so a long name or channel cannot use it up. With x 44,
    // right 300 and a time 30 wide, 300 - 44 - 8 - 30 leaves 218 for the two.
    const qreal room = qMax<qreal>(0, right - x - 8 - timeW);
    qreal cx = x;
    if (!name.isEmpty())
        cx += drawText(p, nameStyle, t.ink, name, cx, y1, room);
    if (!name.isEmpty() && !channel.isEmpty())
        cx += 6;
    if (!channel.isEmpty())
        cx += drawText(p, type.meta, t.inkMuted, channel, cx, y1, room - (cx - x));
    // The time follows 8 after the text actually drawn; it is not aligned to the row's right edge.
    drawText(p, type.meta, t.inkMuted, time, cx + 8, y1, timeW + 1);

    // Second line: kind glyph, kind line, preview, unseen mark.
    const qreal line2 = top + h1 + gap + h2 / 2;
    paintInboxGlyph(p, needsYouGlyph(m_group.kind), t.inkMuted, QRectF(x, line2 - glyph / 2, glyph, glyph));
    const qreal tx = x + glyph + (m.phone ? 8 : 6);
    const qreal markW = m.phone ? 12 : 10;
    // An unseen row keeps back the gap and the mark, 8 + 10 = 18 on the desktop and 20 on the
    // phone, so the mark still fits after a long preview.
    const qreal room2 = qMax<qreal>(0, right - tx - (unseen ? 8 + markW : 0));
    const qreal y2 = baseline(type.rowTitleSeen, line2);
    qreal lx = tx + drawText(p, type.rowTitleSeen, t.ink, kindLine(), tx, y2, room2);
    if (!m_group.preview.isEmpty() && lx - tx < room2) {
        const QString tail = QStringLiteral(" · ") + m_group.preview;
        lx += drawText(p, type.preview, t.inkMuted, tail, lx, y2, room2 - (lx - tx));
    }
    if (unseen) {
        const QRectF mark(lx + 8, line2 - 2, markW, 4);
        p.setBrush(t.signal);
        // A fully transparent edge colour means no outline, so the pen is switched off rather than
        // drawn invisibly.
        p.setPen(t.signalEdge.alpha() > 0 ? QPen(t.signalEdge, 1) : QPen(Qt::NoPen));
        p.drawRoundedRect(mark, 1, 1);
    }
    p.restore();
}

void NeedsYouRowView::paintGhost(QPainter &p, const QRectF &r, qreal opacity)
{
    const InboxMetrics &m = metrics();
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m.type();
    p.save();
    p.setOpacity(opacity);
    const qreal box = m.phone ? 36 : 28;
    const qreal glyph = m.phone ? 22 : 16;
    const qreal cy = r.center().y();
    paintInboxGlyph(p, RuvoGlyph::done, t.accent, QRectF(r.left() + (box - glyph) / 2, cy - glyph / 2, glyph, glyph));
    // Uses the same box and gap sizes as paintItem(), so both bodies start their text at the same
    // x when they overlap in a fade.
    const qreal x = r.left() + box + (m.phone ? 12 : 8);
    drawText(p, type.rowTitleSeen, t.inkMuted, ghostLine(), x, baseline(type.rowTitleSeen, cy), r.right() - x);
    p.restore();
}

void NeedsYouRowView::paintBand(QPainter &p)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = metrics().type();
    const bool toDone = m_swipeOffset > 0;
    p.save();
    // slideBack() sets the progress to zero at once, so the band vanishes on release while the
    // content is still gliding home.
    p.setOpacity(m_swipeProgress);
    p.fillRect(rect(), toDone ? t.accent : t.inkMuted);
    const QColor ink = toDone ? t.onAccent : t.canvas;
    const QString label = toDone ? QStringLiteral("Done") : QStringLiteral("Later");
    const qreal cy = height() / 2.0;
    const qreal labelW = advance(type.button, label);
    const qreal w = 22 + 8 + labelW;
    // Done sits at the left, where a drag to the right uncovers it, and Later at the right. For
    // width 390 and a label 34 wide, w is 64 and x is 390 - 16 - 64 = 310, so the label runs from
    // 340 to 374.
    const qreal x = toDone ? 16 : width() - 16 - w;
    paintInboxGlyph(p, toDone ? RuvoGlyph::done : RuvoGlyph::later, ink, QRectF(x, cy - 11, 22, 22));
    drawText(p, type.button, ink, label, x + 30, baseline(type.button, cy), labelW + 1);
    p.restore();
}

// ---- phone: swipe and long press ----

bool NeedsYouRowView::canSwipe() const { return metrics().phone && !m_ghost; }

void NeedsYouRowView::setSwipe(qreal offset)
{
    m_swipeOffset = offset;
    // A row not yet laid out has no width, and a threshold of zero would count as reached at once;
    // 390 stands in for it.
    const qreal w = width() > 0 ? width() : 390;
    // The band is fully shown after 64 px of drag, whatever the width.
    const qreal progress = std::clamp(std::abs(offset) / kSwipeBand, 0.0, 1.0);
    const bool reached = std::abs(offset) >= kSwipeThreshold * w;
    // Gives one haptic click per crossing of the threshold, in either direction, rather than one
    // for each mouse move beyond it.
    if (reached != m_swipeReached) {
        m_swipeReached = reached;
        if (m_hooks.haptics)
            m_hooks.haptics->selectionClick();
    }
    m_swipeProgress = progress;
    update();
}

void NeedsYouRowView::endSwipe(bool confirmed)
{
    if (!confirmed) {
        slideBack();
        return;
    }
    // The direction is the sign of the offset, so it is read before the offset is cleared.
    const bool toDone = m_swipeOffset > 0;
    ++m_swipeGeneration;
    m_swipeProgress = 0;
    m_swipeReached = false;
    m_swipeOffset = 0;
    update();
    // Runs last because the hook may lead to set() or forget() on this row. A confirmed swipe to
    // the left needs no call here: laterSwipe() has already snoozed the item.
    if (toDone)
        done();
}

void NeedsYouRowView::slideBack()
{
    m_slide->stop();
    const int ms = int(RuvoMotion::move(platformSettingsOf(this)).count());
    m_swipeProgress = 0;
    m_swipeReached = false;
    // With no motion or no distance to cover, the row jumps straight to rest instead of starting
    // an animation.
    if (ms == 0 || m_swipeOffset == 0) {
        m_swipeOffset = 0;
        update();
        return;
    }
    m_slide->setStartValue(m_swipeOffset);
    m_slide->setEndValue(0.0);
    m_slide->setDuration(ms);
    m_slide->start();
}

void NeedsYouRowView::mousePressEvent(QMouseEvent *e)
{
    // Cleared on each press, so a flag left by an earlier gesture cannot swallow this one's
    // release.
    m_longPressed = false;
    m_dragging = false;
    // While the sheet of a swipe is open no new swipe or long press may start, as the row is still
    // held at its offset.
    if (canSwipe() && e->button() == Qt::LeftButton && !m_swipeBusy) {
        m_pressAt = e->position();
        m_longPress->start();
    }
    InboxRowFrame::mousePressEvent(e);
}

void NeedsYouRowView::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressAt && canSwipe()) {
        const QPointF d = e->position() - *m_pressAt;
        // A drag begins when the move is more than 8 px sideways and more sideways than up or
        // down: (9, 3) starts one, (8, 0) and (9, 12) do not. Once begun, it follows the pointer
        // without these tests.
        if (!m_dragging && std::abs(d.x()) > kDragSlop && std::abs(d.x()) > std::abs(d.y())) {
            m_dragging = true;
            m_longPress->stop();
            m_slide->stop();
            setDown(false);
        }
        if (m_dragging) {
            // The base class is not given this move: QAbstractButton would set the button down
            // again with the pointer inside it, and the release would then click.
            setSwipe(d.x());
            return;
        }
    }
    InboxRowFrame::mouseMoveEvent(e);
}

void NeedsYouRowView::mouseReleaseEvent(QMouseEvent *e)
{
    // Stopped first, so a hold that ends just in time cannot open the sheet after the release.
    m_longPress->stop();
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        setDown(false);
        InboxRowFrame::mouseReleaseEvent(e); // not down: no click
        // The flag reflects the last position, so dragging out past the threshold and back again
        // cancels the swipe.
        if (!m_swipeReached) {
            endSwipe(false);
        } else if (m_swipeOffset > 0) {
            endSwipe(true);
        } else {
            // Later confirms only once the sheet answers.
            m_swipeBusy = true;
            detach(laterSwipe(QPointer<NeedsYouRowView>(this), nowLocal()));
        }
        return;
    }
    if (m_longPressed) {
        m_longPressed = false;
        setDown(false);
        InboxRowFrame::mouseReleaseEvent(e);
        return;
    }
    InboxRowFrame::mouseReleaseEvent(e);
}

QCoro::Task<> NeedsYouRowView::laterSwipe(QPointer<NeedsYouRowView> row, QDateTime now)
{
    // Callers pass a live row, so it may be used up to the wait. After that it may be gone or
    // showing another item, so the guard is tested before the row is touched.
    const Guard shown = row->m_shown.current(row.data());
    QCoro::Task<std::optional<LaterAnswer>> asking = showLaterSheet(row, now);
    const std::optional<LaterAnswer> answer = co_await std::move(asking);
    if (!shown)
        co_return;
    row->m_swipeBusy = false;
    // No answer means the sheet was dismissed, and the row glides back without snoozing.
    if (!answer) {
        row->endSwipe(false);
        co_return;
    }
    // Snoozing is done here, since endSwipe() on a left swipe just resets the swipe state.
    row->snooze(*answer);
    row->endSwipe(true);
}

QCoro::Task<> NeedsYouRowView::laterFromSheet(QPointer<NeedsYouRowView> row, QDateTime now)
{
    const Guard shown = row->m_shown.current(row.data());
    QCoro::Task<std::optional<LaterAnswer>> asking = showLaterSheet(row, now);
    const std::optional<LaterAnswer> answer = co_await std::move(asking);
    // No swipe led here, so unlike laterSwipe() there is no busy flag or offset to put right when
    // the sheet is dismissed.
    if (!answer || !shown)
        co_return;
    row->snooze(*answer);
}

void NeedsYouRowView::openLaterSheet() { detach(laterFromSheet(QPointer<NeedsYouRowView>(this), nowLocal())); }

void NeedsYouRowView::openActionsSheet() { detach(actionsSheet(QPointer<NeedsYouRowView>(this))); }

QCoro::Task<> NeedsYouRowView::actionsSheet(QPointer<NeedsYouRowView> row)
{
    const Guard shown = row->m_shown.current(row.data());
    const bool missed = row->m_group.kind == NeedsYouKind::missedCall;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("needs-you-actions-sheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    struct Entry {
        const char *id;
        RuvoGlyph glyph;
        QString label;
    };
    const Entry entries[] = {{"reply", missed ? RuvoGlyph::call : RuvoGlyph::reply, row->replyLabel()},
                             {"done", RuvoGlyph::done, QStringLiteral("Done")},
                             {"later", RuvoGlyph::later, QStringLiteral("Later…")}};
    QList<QPair<QAbstractButton *, QString>> buttons;
    for (const Entry &e : entries) {
        auto *button = new ActionSheetRow(e.glyph, e.label, content);
        button->setObjectName(QStringLiteral("needs-you-sheet-") + QLatin1String(e.id));
        column->addWidget(button);
        buttons.append({button, QLatin1String(e.id)});
    }
    Route *route = openSheet(row, content, {.name = QStringLiteral("needs-you-actions-route")});
    for (const auto &entry : buttons) {
        const QString id = entry.second;
        // The route is the connection's context, so the connection ends with it. The id given to
        // close() is what routeResult() hands back below, and it must match the comparisons at the
        // end.
        QObject::connect(entry.first, &QAbstractButton::clicked, route, [route, id] { route->close(id); });
    }
    QCoro::Task<std::optional<QString>> choosing = routeResult<QString>(route);
    const std::optional<QString> id = co_await std::move(choosing);
    // Covers both a sheet dismissed without a choice and a row that has moved on to another item
    // meanwhile.
    if (!id || !shown)
        co_return;
    if (*id == QLatin1String("reply"))
        row->open(row->replyIntent());
    else if (*id == QLatin1String("done"))
        row->done();
    else if (*id == QLatin1String("later"))
        row->openLaterSheet();
}

} // namespace ruvo
