/*
 * Builds and paints the two navigation widgets of the classic layout. The constructors create the
 * child buttons once and connect each click to a lambda that reads the widget's stored state at
 * click time, so callbacks can be swapped without reconnecting. setArgs replaces that state and
 * pushes enabled flags, dot, badges, selection and avatar into the existing children. Plain
 * buttons share one class whose look is a function, while the rail entries have a class of their
 * own with a badge and a selected state exposed to accessibility. Colours are looked up from
 * RuvoContext during each paint and are not stored.
 */
#include "lists/classic/ui/workspace_top_bar.h"

#include "base/run_if_set.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/selectable_accessible.h"
#include "lists/classic/classic_lists.h"
#include "lists/classic/ui/classic_icons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// These travel as plain int through the WorkspaceRailButton constructor to the switch in its
// paintEvent. WorkspaceRail::setArgs addresses buttons by list position, which agrees with these
// values only because the constructor appends the buttons in the same order.
enum RailIcon { railHome, railDirect, railActivity, railSaved, railSettings };

// Callers paint this last so that the ring lies on top of the rest. The rectangle is inset by half
// the 2 px pen: on a 36 px button the path runs from 1 to 35 and the stroke covers 0 to 36, so
// nothing is clipped at the widget's edge.
void paintFocus(QPainter &p, const QWidget *w, qreal radius)
{
    if (!w->hasFocus())
        return;
    p.setPen(QPen(RuvoContext::of(w).ruvo().emphasis, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w->rect()).adjusted(1, 1, -1, -1), radius, radius);
}

// A painted button: draws with a function, one accessibility node.
class PaintedButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter &, const PaintedButton *)>;
    PaintedButton(QSize size, Painter painter, QWidget *parent) : QAbstractButton(parent), m_painter(std::move(painter))
    {
        // A default QSize() is invalid, which is how the search box opts out of a fixed size and
        // leaves its width to the layout.
        if (size.isValid())
            setFixedSize(size);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on mouse enter and leave. The painters read underMouse() while drawing,
        // so without this the hover fill would appear or vanish only at the next unrelated
        // repaint.
        setAttribute(Qt::WA_Hover);
    }
    bool hovered() const { return underMouse(); }
    bool dot = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_painter(p, this);
    }

private:
    Painter m_painter;
};

// Fills the whole button, so it has to run before the glyph is drawn. A disabled button shows no
// hover fill, even with the mouse over it.
void paintHover(QPainter &p, const QAbstractButton *b, qreal radius)
{
    if (b->underMouse() && b->isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(RuvoContext::of(b).ruvo().fillSubtle);
        p.drawRoundedRect(QRectF(b->rect()), radius, radius);
    }
}

QAbstractButton *barButton(RuvoGlyph glyph, const QString &tip, QWidget *parent)
{
    // The painter captures the glyph by value because it lives as long as the button, long after
    // this call has returned. The dot is read through self on each paint, so changing it later
    // needs only a repaint.
    auto *b = new PaintedButton(
        QSize(36, 36),
        [glyph](QPainter &p, const PaintedButton *self) {
            paintHover(p, self, 8);
            const RuvoTokens &t = RuvoContext::of(self).ruvo();
            QColor ink = self->isEnabled() ? t.ink : t.inkFaint;
            if (!self->isEnabled())
                ink.setAlphaF(0.45);
            // Centred in the fixed 36 px button: 7.5 + 21 + 7.5 = 36. A change of button size
            // needs a new offset here.
            RuvoGlyphPainter(glyph, ink).paint(p, QRectF(7.5, 7.5, 21, 21));
            if (self->dot) {
                p.setPen(Qt::NoPen);
                // The signal colour serves only if it is not fully transparent and differs from
                // the ink; otherwise the dot would be invisible or blend with the bell, so the
                // danger colour takes over.
                p.setBrush(t.signal.alpha() && t.signal != t.ink ? t.signal : t.danger);
                p.drawEllipse(QRectF(23, 7, 7, 7));
            }
            paintFocus(p, self, 8);
        },
        parent);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

// The account's avatar, 34 px, inside its button: the photo once it loads, else the initials of
// the username ("?" without a signed-in user).
PersonTile *accountTile(QAbstractButton *button, int inset)
{
    PersonTile *tile = userAvatar(QStringLiteral("?"), 34, nullptr, std::nullopt, button);
    // The tile covers most of the button, so mouse events must pass through it for the button to
    // receive clicks and hover. The inset centres the 34 px tile: (42 - 34) / 2 = 4 in the top bar
    // and (50 - 34) / 2 = 8 in the rail.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->move(inset, inset);
    return tile;
}

// Runs on every setArgs, so the tile is touched only when the username differs from the one it
// shows. Signing out goes the same way, back to "?".
void showAccount(PersonTile *tile, const std::optional<User> &me)
{
    const QString username = me ? me->username() : QStringLiteral("?");
    if (tile->username() != username)
        tile->setPerson(username, std::nullopt);
}

} // namespace

// ---- top bar ----

WorkspaceTopBar::WorkspaceTopBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace-top-bar"));
    setMinimumHeight(60);
    auto *row = new QHBoxLayout(this);
    // The bottom margin is one pixel larger because paintEvent draws a 1 px line in the last row.
    // At the minimum height of 60 this leaves 45 px for the buttons, of which the tallest, the
    // account button, needs 42.
    row->setContentsMargins(16, 7, 16, 8);
    row->setSpacing(0);
    m_back = barButton(RuvoGlyph::back, QStringLiteral("Previous conversation"), this);
    m_back->setObjectName(QStringLiteral("top-bar-back"));
    connect(m_back, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onBack); });
    row->addWidget(m_back);
    m_forward = barButton(RuvoGlyph::forward, QStringLiteral("Next conversation"), this);
    m_forward->setObjectName(QStringLiteral("top-bar-forward"));
    connect(m_forward, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onForward); });
    row->addWidget(m_forward);
    row->addSpacing(20);

    m_search = new PaintedButton(
        QSize(),
        [](QPainter &p, const PaintedButton *self) {
            const RuvoTokens &t = RuvoContext::of(self).ruvo();
            // The half-pixel inset puts the 1 px outline on whole pixels instead of spreading it
            // over two.
            const QRectF box = QRectF(self->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(self->hasFocus() ? t.emphasis : t.line, self->hasFocus() ? 2 : 1));
            p.setBrush(self->underMouse() ? t.fillSubtle : t.surface);
            p.drawRoundedRect(box, 8, 8);
            RuvoGlyphPainter(RuvoGlyph::search, t.inkMuted).paint(p, QRectF(12, (self->height() - 21) / 2.0, 21, 21));
            const QFont small = sizedFont(11, 500);
            const QString keys = QStringLiteral("Ctrl / Cmd K");
            const qreal keysWidth = QFontMetricsF(small).horizontalAdvance(keys);
            p.setFont(small);
            p.setPen(t.inkMuted);
            // The shortcut hint is measured and placed first, 12 px from the right edge, because
            // the space left for the prompt depends on it.
            const QRectF keysBox(self->width() - 12 - keysWidth, 0, keysWidth, self->height());
            p.drawText(keysBox, Qt::AlignVCenter | Qt::AlignRight, keys);
            const QFont body = sizedFont(14, 400);
            p.setFont(body);
            const qreal left = 12 + 21 + 12;
            // The prompt starts at 45 (margin 12, glyph 21, gap 12) and stops 10 px before the
            // hint. With a 650 px box and a hint 70 px wide, the hint starts at 568 and the prompt
            // gets 568 - 10 - 45 = 513. In a very narrow box this turns negative, hence the clamps
            // to 0 below.
            const qreal w = keysBox.left() - 10 - left;
            p.drawText(QRectF(left, 0, std::max<qreal>(0, w), self->height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(body).elidedText(QStringLiteral("Search messages, decisions, files"),
                                                      Qt::ElideRight, std::max<qreal>(0, w)));
        },
        this);
    m_search->setObjectName(QStringLiteral("top-bar-search"));
    m_search->setAccessibleName(QStringLiteral("Search messages, decisions, files"));
    m_search->setMinimumHeight(40);
    m_search->setMaximumWidth(650);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_search, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onSearch); });
    // Stretches of 1, 100 and 1 give the search box nearly all spare width until it reaches its
    // 650 px maximum. Beyond that the two outer stretches share the rest equally and keep the box
    // in the middle of its gap.
    row->addStretch(1);
    row->addWidget(m_search, 100);
    row->addStretch(1);
    row->addSpacing(18);
    m_activity = barButton(RuvoGlyph::bell, QStringLiteral("Activity"), this);
    m_activity->setObjectName(QStringLiteral("top-bar-activity"));
    connect(m_activity, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onOpenActivity); });
    row->addWidget(m_activity);
    row->addSpacing(10);
    // The painter draws only the focus ring, since the picture is a child widget that Qt paints
    // after its parent. The tile starts 4 px in and the ring covers the outer 2 px, so the ring is
    // not hidden.
    m_account = new PaintedButton(
        QSize(42, 42), [](QPainter &p, const PaintedButton *self) { paintFocus(p, self, 8); }, this);
    m_accountTile = accountTile(m_account, 4);
    m_account->setObjectName(QStringLiteral("top-bar-account"));
    m_account->setToolTip(QStringLiteral("Account & security"));
    m_account->setAccessibleName(QStringLiteral("Account & security"));
    connect(m_account, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onOpenAccount); });
    row->addWidget(m_account);
}

// Takes the full state each time; a field left at its default clears what was shown before. The
// argument is moved into m_args first, so everything after that must read m_args and not args.
void WorkspaceTopBar::setArgs(WorkspaceTopBarArgs args)
{
    m_args = std::move(args);
    // The presence of a callback is the enabled state: an empty onBack or onForward greys the
    // button out.
    m_back->setEnabled(bool(m_args.onBack));
    m_forward->setEnabled(bool(m_args.onForward));
    // The cast holds because barButton creates a PaintedButton in every case. That class is local
    // to this source file, so the header can only keep a QAbstractButton pointer. The dot is a
    // plain field that triggers no repaint, which is why update() is called on the button below.
    static_cast<PaintedButton *>(m_activity)->dot = m_args.unreadCount > 0;
    // The dot is only painted, so the accessible name has to carry the same information for screen
    // readers.
    m_activity->setAccessibleName(m_args.unreadCount > 0 ? QStringLiteral("Activity, unread messages")
                                                         : QStringLiteral("Activity"));
    update();
    m_activity->update();
    showAccount(m_accountTile, m_args.me);
}

bool WorkspaceTopBar::activityDot() const { return static_cast<PaintedButton *>(m_activity)->dot; }

void WorkspaceTopBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.fillRect(rect(), t.canvas);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.line);
}

// ---- rail ----

namespace {

// A rail button as assistive technology sees it: one button that reports whether it is selected.
using RailButtonAccessible = SelectableAccessible<WorkspaceRailButton>;

// Qt offers objects of other classes to an installed factory too. Returning null for them lets Qt
// go on to its other factories.
QAccessibleInterface *railButtonFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<WorkspaceRailButton *>(object))
        return new RailButtonAccessible(button);
    return nullptr;
}

} // namespace

WorkspaceRailButton::WorkspaceRailButton(const QString &label, int icon, QWidget *parent)
    : QToolButton(parent), m_label(label), m_icon(icon)
{
    // The static initialiser runs once, when the first rail button is built, so the factory is
    // installed a single time however many buttons follow.
    static const bool accessible = (QAccessible::installFactory(railButtonFactory), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("rail-") + label);
    setFixedSize(48, 48);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(label);
    setAccessibleName(label);
    connect(this, &QToolButton::clicked, this, [this] { runIfSet(m_onTap); });
}

// Receives the complete state on each call. An empty onTap replaces an earlier one, so an old
// action does not linger.
void WorkspaceRailButton::set(qint64 badge, bool selected, std::function<void()> onTap)
{
    m_badge = badge;
    m_onTap = std::move(onTap);
    // Assistive technology hears of real changes only, not of each refresh. The field is assigned
    // before the announcement so that a reader asking back gets the new state.
    if (selected != m_selected) {
        m_selected = selected;
        announceSelectedChanged(this);
    }
    // Gives for example "Activity · 3 unread", or the bare label at zero. The number here is
    // written in full, while the painted badge takes its text from classicBadgeText. m_label
    // itself stays unchanged, so lookups by label keep working.
    const QString tip =
        badge > 0 ? m_label + QStringLiteral(" · ") + QString::number(badge) + QStringLiteral(" unread") : m_label;
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

QString WorkspaceRailButton::badgeText() const { return m_badge > 0 ? classicBadgeText(m_badge) : QString(); }

void WorkspaceRailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    // Selection wins over hover: a selected button keeps its strong fill while the mouse is on it.
    if (m_selected || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_selected ? t.fillStrong : t.fillSubtle);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRectF icon(12.5, 12.5, 23, 23);
    switch (m_icon) {
    case railHome:
        paintClassicIcon(p, icon, ClassicIcon::home, t.ink);
        break;
    case railDirect:
        RuvoGlyphPainter(RuvoGlyph::chats, t.ink).paint(p, icon);
        break;
    case railActivity:
        RuvoGlyphPainter(RuvoGlyph::bell, t.ink).paint(p, icon);
        break;
    case railSaved:
        RuvoGlyphPainter(RuvoGlyph::saved, t.ink).paint(p, icon);
        break;
    // railSettings is drawn here, and so would be a new RailIcon value that has no case of its
    // own.
    default:
        paintClassicIcon(p, icon, ClassicIcon::settings, t.ink);
        break;
    }
    if (m_badge > 0) {
        const QString text = badgeText();
        const QFont f = sizedFont(10, 700);
        // The minimum of 16 equals the height, so with a radius of 8 a short text sits in a
        // circle. A text 20 px wide gives 20 + 8 = 28, a pill.
        const qreal w = std::max<qreal>(16, QFontMetricsF(f).horizontalAdvance(text) + 8);
        // Starts at x = 26 unless that would cross the right edge. A 16 px badge spans 26 to 42; a
        // 28 px one moves left to 48 - 28 = 20 and ends exactly at the edge.
        const QRectF box(std::min<qreal>(width() - w, 26), 5, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(t.danger);
        p.drawRoundedRect(box, 8, 8);
        p.setPen(t.onDanger);
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, text);
    }
    paintFocus(p, this, 8);
}

WorkspaceRail::WorkspaceRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace-rail"));
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The rail paints nothing itself. Background and buttons all sit below this scope, so their
    // RuvoContext::of lookups start from widgets inside it.
    auto *scope = new RuvoDeskScope(this);
    outer->addWidget(scope);
    class Ground : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            const RuvoTokens &t = RuvoContext::of(this).ruvo();
            p.fillRect(rect(), t.canvas);
            p.fillRect(QRect(width() - 1, 0, 1, height()), t.line);
        }
    };
    auto *ground = new Ground;
    scope->setChild(ground);
    auto *col = new QVBoxLayout(ground);
    // The right margin of 1 keeps the children off the dividing line that Ground draws in its last
    // column.
    col->setContentsMargins(0, 16, 1, 8);
    col->setSpacing(0);
    m_brand = new PaintedButton(
        QSize(48, 48),
        [](QPainter &p, const PaintedButton *self) {
            const RuvoTokens &t = RuvoContext::of(self).ruvo();
            paintRuvoBrand(p, QRectF(7, 7, 34, 34), t.ink, SlotState::off, t.signal, t.signalEdge);
            paintFocus(p, self, 8);
        },
        ground);
    m_brand->setObjectName(QStringLiteral("rail-brand"));
    m_brand->setToolTip(QStringLiteral("Ruvo home"));
    m_brand->setAccessibleName(QStringLiteral("Ruvo"));
    connect(m_brand, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onOpenHome); });
    col->addWidget(m_brand, 0, Qt::AlignHCenter);
    col->addSpacing(22);
    // The order is part of the contract with setArgs, which updates the buttons by index 0 to 3.
    // The settings button is appended further down and becomes index 4.
    const QList<std::pair<int, QString>> buttons{{railHome, QStringLiteral("Home")},
                                                 {railDirect, QStringLiteral("Direct messages")},
                                                 {railActivity, QStringLiteral("Activity")},
                                                 {railSaved, QStringLiteral("Saved messages")}};
    // The buttons scroll when the window is too low for them.
    auto *scroll = new QScrollArea(ground);
    scroll->setObjectName(QStringLiteral("rail-buttons"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bars does not stop scrolling: the wheel still works, and QScrollArea brings a
    // button reached with Tab into view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list grow to the viewport's size, which the horizontal centring and the trailing
    // stretch rely on.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *listCol = new QVBoxLayout(list);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(10);
    for (const auto &[icon, label] : buttons) {
        auto *b = new WorkspaceRailButton(label, icon, list);
        m_buttons << b;
        listCol->addWidget(b, 0, Qt::AlignHCenter);
    }
    listCol->addStretch(1);
    scroll->setWidget(list);
    // Only this area takes spare height, so the account and settings buttons stay at the bottom,
    // outside the scrolling part.
    col->addWidget(scroll, 1);
    m_account = new PaintedButton(
        QSize(50, 50), [](QPainter &p, const PaintedButton *self) { paintFocus(p, self, 12); }, ground);
    m_accountTile = accountTile(m_account, 8);
    m_account->setObjectName(QStringLiteral("rail-account"));
    m_account->setToolTip(QStringLiteral("Your account"));
    m_account->setAccessibleName(QStringLiteral("Your account"));
    connect(m_account, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onOpenAccount); });
    col->addWidget(m_account, 0, Qt::AlignHCenter);
    auto *settings = new WorkspaceRailButton(QStringLiteral("Settings"), railSettings, ground);
    m_buttons << settings;
    col->addWidget(settings, 0, Qt::AlignHCenter);
    col->addSpacing(8);
}

// Each action is copied into its button, while m_args keeps its own for the brand and account
// buttons, which read it on click. Only Home can appear selected and only Activity gets a badge.
// The settings entry runs the same action as the avatar.
void WorkspaceRail::setArgs(WorkspaceRailArgs args)
{
    m_args = std::move(args);
    m_buttons[0]->set(0, m_args.homeSelected, m_args.onOpenHome);
    m_buttons[1]->set(0, false, m_args.onNewMessage);
    m_buttons[2]->set(m_args.unreadCount, false, m_args.onOpenActivity);
    m_buttons[3]->set(0, false, m_args.onOpenSaved);
    m_buttons[4]->set(0, false, m_args.onOpenAccount);
    showAccount(m_accountTile, m_args.me);
}

// Compares the label given at construction, not the tooltip with its count. The brand and avatar
// buttons are not in m_buttons, so their names return null, as does an unknown label.
WorkspaceRailButton *WorkspaceRail::button(const QString &label) const
{
    for (WorkspaceRailButton *b : m_buttons)
        if (b->label() == label)
            return b;
    return nullptr;
}

} // namespace ruvo
