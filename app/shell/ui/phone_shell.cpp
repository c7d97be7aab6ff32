/*
 * Lays out the phone shell: a stack of tab slots with the tab bar below, where a slot gets its own
 * navigator the first time its tab is current. State comes down through setArgs(), which takes the
 * current tab from the controller and hands the bar and its buttons their arguments. Taps go up: a
 * button calls onSelect, select() asks the controller, and another tab appears only with the next
 * setArgs(). The number of a PhoneTab is the index of its slot, observer, gate, navigator and
 * button alike. The tabs are painted by hand, so an accessibility factory supplies their roles and
 * states.
 */
#include "shell/ui/phone_shell.h"

#include "compose/sharing/ui/conversation_drop.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/text_label.h"
#include "lists/ui/slot_marks.h"
#include "shell/shell_controller.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// This is the order of the tabs in the bar and also the order in which PhoneShell fills its stack.
// The stack is then addressed by int(tab), so the list must follow the enum's values: chats stands
// third here, and its slot has index 2.
constexpr std::array<PhoneTab, 6> kAllTabs{PhoneTab::inbox,  PhoneTab::calendar, PhoneTab::chats,
                                           PhoneTab::people, PhoneTab::search,   PhoneTab::you};

void paintCalendar(QPainter &p, const QRectF &box, const QColor &colour, bool selected)
{
    // The pen, brush and render hint are put back at the end, so the caller's later drawing is not
    // affected.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a grid of 24 units and scaled to the box. In the bar's 24 px icon s
    // is 1, and the body is 16 by 14.5 px, starting 4 px in and 5.5 px down.
    const qreal s = box.width() / 24.0;
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF body(box.left() + 4 * s, box.top() + 5.5 * s, 16 * s, 14.5 * s);
    p.drawRoundedRect(body, 2.5 * s, 2.5 * s);
    // The current tab has the top band of the page filled, the others only a line at its lower
    // edge.
    if (selected) {
        p.setBrush(colour);
        p.drawRect(QRectF(body.left(), body.top(), body.width(), 4 * s));
    } else {
        p.drawLine(QPointF(body.left(), body.top() + 4 * s), QPointF(body.right(), body.top() + 4 * s));
    }
    p.drawLine(QPointF(box.left() + 8.5 * s, box.top() + 3.5 * s), QPointF(box.left() + 8.5 * s, box.top() + 7 * s));
    p.drawLine(QPointF(box.left() + 15.5 * s, box.top() + 3.5 * s), QPointF(box.left() + 15.5 * s, box.top() + 7 * s));
    p.restore();
}

// A tab is one node with the role tab, selected while current, pressed to select it.
class PhoneTabAccessible : public QAccessibleWidget {
public:
    explicit PhoneTabAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::PageTab) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // The cast holds because the factory below makes this interface only for the
        // PhoneTabButton class.
        s.selected = static_cast<PhoneTabButton *>(widget())->isCurrent();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // Pressing through assistive technology runs the same click path as a tap.
        if (action == pressAction())
            static_cast<PhoneTabButton *>(widget())->click();
    }
    int childCount() const override { return 0; }
};

QAccessibleInterface *phoneTabAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // The match is on the full class name with its namespace. Renaming either class without
    // changing the string here would lose the tab roles without any error.
    if (className == QLatin1String("ruvo::PhoneTabButton"))
        return new PhoneTabAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("ruvo::PhoneTabBar"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    // Null leaves other widgets to the remaining factories and Qt's own interfaces.
    return nullptr;
}

void installTabAccessibility()
{
    // The initialiser of a local static runs once, so the factory is installed by whichever bar or
    // button is built first, and later calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(phoneTabAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

QString phoneTabLabel(PhoneTab tab)
{
    switch (tab) {
    case PhoneTab::inbox:
        return QStringLiteral("Inbox");
    case PhoneTab::calendar:
        return QStringLiteral("Calendar");
    case PhoneTab::chats:
        return QStringLiteral("Chats");
    case PhoneTab::people:
        return QStringLiteral("People");
    case PhoneTab::search:
        return QStringLiteral("Search");
    case PhoneTab::you:
        return QStringLiteral("You");
    }
    // Reached only by a value outside the enum.
    return {};
}

// ---- tab bar ----

PhoneTabButton::PhoneTabButton(PhoneTab tab, QWidget *parent) : QAbstractButton(parent), m_tab(tab)
{
    installTabAccessibility();
    setObjectName(QStringLiteral("phone-tab-") + nameOf(tab));
    // Reached with Tab; a tap changes the tab without taking the focus (nor drawing its ring).
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setToolTip(phoneTabLabel(tab));
    // m_args is read when the click comes, so the callback of the latest setArgs() is used, and a
    // button that has none yet ignores the tap.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_args.onSelect)
            m_args.onSelect(m_tab);
    });
}

void PhoneTabButton::setArgs(const PhoneTabBarArgs &args)
{
    m_args = args;
    // Painting and the accessible state go by m_current and not by the checked state, because a
    // click on a checkable button flips that state before the controller has decided anything.
    m_current = args.current == m_tab;
    setChecked(m_current);
    setAccessibleName(PhoneTabBar::accessibleLabel(m_tab, args));
    update();
}

QString PhoneTabButton::badgeText() const
{
    return m_tab == PhoneTab::chats && m_args.unreadChats > 0 ? PhoneTabBar::outlineBadgeText(m_args.unreadChats)
                                                              : QString();
}

bool PhoneTabButton::showsInboxBadge() const
{
    return m_tab == PhoneTab::inbox && m_args.inboxSignal.slot == SlotState::lit;
}

void PhoneTabButton::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void PhoneTabButton::leaveEvent(QEvent *e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void PhoneTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const RuvoType &type = RuvoContext::of(this).type();
    if (m_hovered)
        p.fillRect(rect(), t.deskRaised);
    if (showsFocusRing(this)) {
        // The 2 px line lies between 1 and 3 px from the edge, so neighbouring tabs do not cut it
        // off.
        p.setPen(QPen(t.deskInk, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    const QColor ink = m_current ? t.deskInk : t.deskInkMuted;
    // Centred across and 6 px from the top: in a tab 78 px wide the icon starts at 27.
    const QRectF icon((width() - 24) / 2.0, 6, 24, 24);
    switch (m_tab) {
    case PhoneTab::inbox:
        // The tray is drawn for each slot state but off, while the count badge further down needs
        // the lit state. A state that is neither gives the tray without a badge.
        if (m_args.inboxSignal.slot != SlotState::off)
            paintSlotTrayGlyph(p, icon, m_args.inboxSignal.slot, ink, m_current, t.signal,
                               m_current ? t.signalEdge : QColor(Qt::transparent));
        else
            RuvoGlyphPainter(RuvoGlyph::inbox, ink, m_current).paint(p, icon);
        break;
    case PhoneTab::calendar:
        paintCalendar(p, icon, ink, m_current);
        break;
    case PhoneTab::chats:
        RuvoGlyphPainter(RuvoGlyph::chats, ink, m_current).paint(p, icon);
        break;
    case PhoneTab::people:
        RuvoGlyphPainter(RuvoGlyph::people, ink, m_current).paint(p, icon);
        break;
    case PhoneTab::search:
        RuvoGlyphPainter(RuvoGlyph::search, ink, m_current).paint(p, icon);
        break;
    case PhoneTab::you: {
        // Before the user is known the tile is painted from an empty username and no display name.
        const QString username = m_args.me ? m_args.me->username() : QString();
        paintPersonTile(p, icon, username,
                        PersonTile::initialsFor(username, m_args.me ? std::optional<QString>(m_args.me->displayName())
                                                                    : std::nullopt));
        QColor outline = t.deskInk;
        if (!m_current)
            outline.setAlphaF(0.24);
        paintOutlinedBox(p, icon, outline, QColor(), 6);
        break;
    }
    }
    // Marks over the icon box.
    if (showsInboxBadge()) {
        const QSizeF size = slotBadgeSize(m_args.inboxSignal.newCount, true, type);
        paintSlotBadge(p, icon.left() + 10, icon.top() - 6 + size.height() / 2, m_args.inboxSignal.newCount, true, t,
                       type, 1, 1, t.desk);
    }
    if (m_tab == PhoneTab::chats && m_args.unreadChats > 0) {
        RuvoTextStyle style;
        style.size = 12;
        style.weight = 600;
        style.tnum = true;
        style.height = 1.2;
        const QFont f = style.font();
        const QString text = badgeText();
        // The badge is at least 18 px wide, a square for short counts, and grows with its text:
        // text 7 px wide stays at 18, text 24 px wide gives 32.
        const qreal w = std::max<qreal>(18, QFontMetricsF(f).horizontalAdvance(text) + 8);
        const QRectF box(icon.left() + 12, icon.top() - 4, w, 18);
        paintOutlinedBox(p, box, t.deskInk, t.desk, 4);
        p.setFont(f);
        p.setPen(t.deskInk);
        p.drawText(box, Qt::AlignCenter, text);
    }
    if (m_tab == PhoneTab::you && m_args.alertsPaused) {
        const QRectF circle(icon.left() + 14, icon.top() - 4, 16, 16);
        p.setPen(Qt::NoPen);
        // The disc has the bar's own background colour, so the moon stands clear of the avatar
        // beneath it.
        p.setBrush(t.desk);
        p.drawEllipse(circle);
        RuvoGlyphPainter(RuvoGlyph::moon, t.deskInk).paint(p, circle.adjusted(2, 2, -2, -2));
    }
    // The label on one line, clipped.
    const RuvoTextStyle &role = m_current ? type.tabSelected : type.tab;
    p.setFont(role.font());
    p.setPen(ink);
    p.setClipRect(rect());
    // The icon ends at 30, so the label starts at 32 and gets the rest of the height.
    p.drawText(QRectF(0, icon.bottom() + 2, width(), height() - icon.bottom() - 2), Qt::AlignHCenter | Qt::AlignTop,
               phoneTabLabel(m_tab));
}

PhoneTabBar::PhoneTabBar(QWidget *parent) : QWidget(parent)
{
    installTabAccessibility();
    setObjectName(QStringLiteral("phone-tab-bar"));
    setAccessibleName(QStringLiteral("Tabs"));
    setFixedHeight(kHeight);
    // A button exists for each tab from the start, the calendar included; place() decides which
    // are shown.
    for (PhoneTab tab : kAllTabs)
        m_buttons[int(tab)] = new PhoneTabButton(tab, this);
}

QList<PhoneTab> PhoneTabBar::tabsFor(bool meetings)
{
    QList<PhoneTab> out;
    // Only the calendar depends on meetings, so the bar has six tabs with them and five without.
    for (PhoneTab tab : kAllTabs)
        if (meetings || tab != PhoneTab::calendar)
            out << tab;
    return out;
}

QString PhoneTabBar::outlineBadgeText(qint64 count)
{
    // 99 is still written out, and 100 is the first count to become "99+".
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString PhoneTabBar::accessibleLabel(PhoneTab tab, const PhoneTabBarArgs &args)
{
    // The parts are read as one phrase, such as "Chats, 3 unread conversations" or "You, alerts
    // paused". The count is spoken exactly here, even where the badge shows "99+".
    QStringList parts;
    if (tab == PhoneTab::inbox && args.inboxSignal.slot != SlotState::off)
        parts << args.inboxSignal.label(phoneTabLabel(tab));
    else
        parts << phoneTabLabel(tab);
    if (tab == PhoneTab::chats && args.unreadChats > 0)
        parts << QString::number(args.unreadChats) + QStringLiteral(" unread ")
                     + (args.unreadChats == 1 ? QStringLiteral("conversation") : QStringLiteral("conversations"));
    if (tab == PhoneTab::you && args.alertsPaused)
        parts << QStringLiteral("alerts paused");
    return parts.join(QStringLiteral(", "));
}

void PhoneTabBar::setArgs(PhoneTabBarArgs args)
{
    // Stored before place() runs, which reads meetings from it to choose the tabs.
    m_args = std::move(args);
    for (PhoneTabButton *b : m_buttons)
        b->setArgs(m_args);
    place();
    update();
}

PhoneTabButton *PhoneTabBar::button(PhoneTab tab) const { return m_buttons[int(tab)]; }

QList<PhoneTabButton *> PhoneTabBar::shownButtons() const
{
    QList<PhoneTabButton *> out;
    for (PhoneTab tab : tabsFor(m_args.meetings))
        out << m_buttons[int(tab)];
    return out;
}

void PhoneTabBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

void PhoneTabBar::place()
{
    const QList<PhoneTab> tabs = tabsFor(m_args.meetings);
    for (PhoneTabButton *b : m_buttons)
        b->setVisible(tabs.contains(b->tab()));
    // Equal shares of the width, the rounding spread over the row.
    const int n = int(tabs.size());
    for (int i = 0; i < n; ++i) {
        // Both edges come from the full width, so each tab begins where the one before ends and no
        // pixel is lost. With 392 px and five tabs the edges are 0, 78, 156, 235, 313 and 392,
        // giving widths of 78, 78, 79, 78 and 79.
        const int left = width() * i / n;
        const int right = width() * (i + 1) / n;
        m_buttons[int(tabs[i])]->setGeometry(left, 0, right - left, height());
    }
}

void PhoneTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().desk);
}

// ---- shell ----

namespace {

// A tab's slot: its stack under the tab's route observer.
class TabSlot : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace

PhoneShell::PhoneShell(QWidget *statusBar, QWidget *callBar, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("phone-shell"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (statusBar)
        col->addWidget(statusBar);
    m_tabs = new QStackedWidget(this);
    m_tabs->setObjectName(QStringLiteral("phone-tab-area"));
    // Slots, observers and gates are made for all tabs up front; only the navigators wait for
    // build(). A slot can therefore be addressed by index before its tab has been opened.
    for (PhoneTab tab : kAllTabs) {
        auto *slot = new TabSlot;
        slot->setObjectName(QStringLiteral("phone-tab-slot-") + nameOf(tab));
        auto *l = new QVBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 0);
        m_tabs->addWidget(slot);
        m_observers[int(tab)] = new RouteObserver(this);
        m_gates[int(tab)] = new ConversationDropGate(slot, false);
    }
    col->addWidget(m_tabs, 1);
    if (callBar)
        col->addWidget(callBar);
    m_tabBar = new PhoneTabBar(this);
    col->addWidget(m_tabBar);
    setAutoFillBackground(true);
}

PhoneShell::~PhoneShell() = default;

QWidget *PhoneShell::tabArea() const { return m_tabs; }

// Until setArgs() has brought a controller, the inbox counts as current.
PhoneTab PhoneShell::current() const { return m_args.controller ? m_args.controller->phoneTab() : PhoneTab::inbox; }

// Null for a tab that has not been built yet, so callers have to test the result.
Navigator *PhoneShell::navigatorOf(PhoneTab tab) const { return m_stacks[int(tab)]; }

void PhoneShell::setArgs(PhoneShellArgs args)
{
    m_args = std::move(args);
    // current() asks the controller in m_args, so the new arguments must be stored first.
    const PhoneTab tab = current();
    m_visited[int(tab)] = true;
    // Built before the stack switches, so the slot already has its content when it comes to the
    // front.
    build(tab);
    m_tabs->setCurrentIndex(int(tab));
    // Only the current tab's gate is open; the other slots stay in the stack with theirs closed.
    for (PhoneTab t : kAllTabs)
        m_gates[int(t)]->setOpen(t == tab);
    PhoneTabBarArgs bar;
    bar.meetings = m_args.meetings;
    bar.current = tab;
    bar.onSelect = [this](PhoneTab t) { select(t); };
    bar.unreadChats = m_args.unreadChats;
    bar.alertsPaused = m_args.alertsPaused;
    bar.me = m_args.me;
    bar.api = m_args.api;
    bar.inboxSignal = m_args.inboxSignal;
    m_tabBar->setArgs(std::move(bar));
    QPalette pal = palette();
    // The constructor turned on background filling, which paints with the Window colour. It is
    // taken from the theme again on each call.
    pal.setColor(QPalette::Window, RuvoContext::of(this).ruvo().canvas);
    setPalette(pal);
}

void PhoneShell::build(PhoneTab tab)
{
    // A tab is built once and keeps its navigator, so a later tabBuilder does not change it. With
    // no builder yet, the next setArgs() tries again.
    if (m_stacks[int(tab)] || !m_args.tabBuilder)
        return;
    QWidget *slot = m_tabs->widget(int(tab));
    auto *nav = new Navigator(slot);
    nav->setObjectName(QStringLiteral("Phone tab ") + nameOf(tab));
    // The observer and its scope are in place before the root is pushed below, so they are there
    // from the tab's first route on.
    nav->addObserver(m_observers[int(tab)]);
    provideScope<RouteObserver>(slot, m_observers[int(tab)]);
    slot->layout()->addWidget(nav);
    m_stacks[int(tab)] = nav;
    // The builder is copied so that the pushed closure does not depend on m_args, which the next
    // setArgs() replaces.
    const auto builder = m_args.tabBuilder;
    Route *root = nav->push([builder, tab](QWidget *parent) { return builder(tab, parent); });
    if (root)
        root->setObjectName(QStringLiteral("phone-tab-root-") + nameOf(tab));
}

void PhoneShell::select(PhoneTab tab)
{
    // A tap on the current tab goes back to its root page and drops the routes above it; at the
    // root it does nothing.
    if (tab == current()) {
        if (Navigator *nav = navigatorOf(tab); nav && nav->depth() > 1)
            nav->popUntil(nav->routes().first());
        return;
    }
    if (m_args.controller)
        m_args.controller->selectTab(tab);
}

void PhoneShell::back()
{
    const PhoneTab tab = current();
    // Back first closes a page inside the tab, then goes to the inbox, and only from the inbox
    // root reaches m_systemPop. From one page deep in People that takes three steps: pop, Inbox,
    // system.
    if (Navigator *nav = navigatorOf(tab); nav && nav->depth() > 1) {
        nav->pop();
        return;
    }
    if (tab == PhoneTab::inbox) {
        if (m_systemPop)
            m_systemPop();
        return;
    }
    if (m_args.controller)
        m_args.controller->selectTab(PhoneTab::inbox);
}

// ---- search tab ----

PhoneSearchTab::PhoneSearchTab(QWidget *body, QWidget *focus, QWidget *parent) : QWidget(parent), m_focus(focus)
{
    setObjectName(QStringLiteral("phone-search-tab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *band = new QWidget(this);
    band->setFixedHeight(56);
    auto *row = new QVBoxLayout(band);
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(textLabel(QStringLiteral("Search"), TextRole::screenTitle, Token::ink, band,
                             QStringLiteral("phone-search-title"), LabelKind::heading),
                   0, Qt::AlignVCenter | Qt::AlignLeft);
    col->addWidget(band);
    if (body)
        col->addWidget(body, 1);
}

void PhoneSearchTab::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The stack shows the slot again whenever its tab comes to the front, so the focus returns to
    // this widget on each visit and not just the first.
    if (m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
}

void PhoneSearchTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

} // namespace ruvo
