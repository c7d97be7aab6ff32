/*
 * Builds the workspace sidebar's widgets once and afterwards rebinds them to new arguments.
 * setArgs stores the arguments and runs rebuildFrame, which settles whether the fixed rows are
 * pinned above the list, and then rebuildList, which uses that answer to turn the channels into
 * keyed entries for the virtual column. Filter, pointer and focus changes, and a window height
 * that crosses the limit, rebuild only the list. Click handlers read m_args when they run, so new
 * callbacks take effect without reconnecting.
 */
#include "lists/ui/workspace_sidebar.h"
#include "lists/ui/workspace_sidebar_rows.h"

#include "shared/ui/shared_marks.h"
#include "kit/ui/busy_ring.h"
#include "lists/ui/slot_marks.h"

#include "base/async.h"
#include "base/clock.h"
#include "compose/outbox.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "guests/guest_store.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/text_label.h"
#include "kit/ui/virtual_column.h"
#include "lists/ui/spine.h"
#include "session/ui/api_photo_source.h"
#include "shared/shared_store.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr int kPinnedFromHeight = 560;

using Action = WorkspaceSidebarArgs::Action;

// The fixed rows stay above the list when the window is tall enough.
bool tallEnough(const QWidget *w)
{
    // The window's height decides, not the sidebar's own: 559 puts the rows into the scrolling
    // part, 560 keeps them above it.
    const QWidget *win = w->window();
    return (win ? win->height() : w->height()) >= kPinnedFromHeight;
}

// The desk's ground under the sidebar's pieces.
class DeskGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Colours are looked up at each paint, so a theme change needs no more than a repaint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), SpineColours::of(this).surface);
    }
};

// The footer's ground with its divider along the top.
class FooterGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const SpineColours c = SpineColours::of(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.divider);
    }
};

// A small calendar mark for the Calendar row.
void paintCalendarMark(QPainter &p, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // In a 16 by 16 box at the origin the body runs from (2, 3.5) to (14, 14.5), the line under
    // its head lies at y 7, and the two rings stand at x 5 and 11 from y 1.5 to 5.
    const QRectF body = box.adjusted(2, 3.5, -2, -1.5);
    p.drawRoundedRect(body, 2, 2);
    p.drawLine(QPointF(body.left(), body.top() + 3.5), QPointF(body.right(), body.top() + 3.5));
    p.drawLine(QPointF(body.left() + 3, box.top() + 1.5), QPointF(body.left() + 3, body.top() + 1.5));
    p.drawLine(QPointF(body.right() - 3, box.top() + 1.5), QPointF(body.right() - 3, body.top() + 1.5));
    p.restore();
}

} // namespace

// ---- the sidebar ----

WorkspaceSidebar::WorkspaceSidebar(QWidget *parent) : QWidget(parent), m_rows(std::make_unique<Rows>(this))
{
    setObjectName(QStringLiteral("workspaceSidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The pieces go under m_desk, inside this scope, so that their theme lookup finds the desk
    // tokens. A widget parented to the sidebar itself would sit outside it.
    auto *scope = new RuvoDeskScope(this);
    outer->addWidget(scope);
    m_desk = new DeskGround;
    scope->setChild(m_desk);

    auto *col = new QVBoxLayout(m_desk);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header.
    auto *headerBox = new QWidget(m_desk);
    headerBox->setFixedHeight(48);
    auto *headerRow = new QHBoxLayout(headerBox);
    // The side margins match the inset of the rows' fill, so the edges line up. Eight above and
    // below leave 32 of the 48 px, the button's minimum height.
    headerRow->setContentsMargins(SpineRow::kInset, 8, SpineRow::kInset, 8);
    m_header = new SpineButton(QStringLiteral("Workspace actions"), {}, SpineButton::Look{32, 8, {}, false, 6, true},
                               headerBox);
    m_header->setObjectName(QStringLiteral("sidebar-workspace"));
    headerRow->addWidget(m_header);
    headerRow->addStretch(1);
    col->addWidget(headerBox);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        QList<std::pair<QString, QString>> entries;
        // Invite and settings are listed only when they have a handler; the channel and help
        // entries are listed regardless.
        if (m_args.onInvitePeople)
            entries.append({QStringLiteral("Invite people"), QStringLiteral("invite")});
        if (m_args.onWorkspaceSettings)
            entries.append({QStringLiteral("Workspace settings"), QStringLiteral("settings")});
        entries.append({ListTexts::createChannel, QStringLiteral("channel")});
        entries.append({QStringLiteral("Help"), QStringLiteral("help")});
        openMenu(m_header, entries, [this](const QString &v) {
            // The value is matched to a callback when the choice is made, so arguments set while
            // the menu was open count. Any value other than the first three means help.
            const Action &a = v == QLatin1String("invite")     ? m_args.onInvitePeople
                              : v == QLatin1String("settings") ? m_args.onWorkspaceSettings
                              : v == QLatin1String("channel")  ? m_args.onCreateChannel
                                                               : m_args.onOpenGuide;
            // The channel and help handlers may be unset, and then the choice does nothing.
            if (a)
                a();
        });
    });

    // Search row.
    auto *searchBox = new QWidget(m_desk);
    searchBox->setFixedHeight(36);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(SpineRow::kInset, 4, SpineRow::kInset, 4);
    searchRow->setSpacing(4);
    m_back = new SpineIconButton(RuvoGlyph::back, QStringLiteral("Back · Ctrl ["), searchBox);
    m_back->setObjectName(QStringLiteral("sidebar-back"));
    m_forward = new SpineIconButton(RuvoGlyph::forward, QStringLiteral("Forward · Ctrl ]"), searchBox);
    m_forward->setObjectName(QStringLiteral("sidebar-forward"));
    m_search = new SpineButton(QStringLiteral("Search people, channels and messages · Ctrl K"),
                               QStringLiteral("Search workspace"),
                               SpineButton::Look{28, 8, Token::fillSubtle, true, 6, true}, searchBox);
    m_search->setObjectName(QStringLiteral("sidebar-search"));
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_search->setPainter([this](QPainter &p, const QRectF &box, const SpineColours &c) {
        const RuvoType type = typeOf(m_search);
        paintGlyph(p, RuvoGlyph::search, QRectF(box.left(), box.center().y() - 8, 16, 16), c.muted);
        // The key cap is painted first because its width decides the room for the text. In a box
        // of 200 with a cap of 44, the text starts 24 in and gets 200 - 24 - 44 - 6 = 126.
        const qreal key = paintKeycap(p, box.right(), box.center().y(), c, type);
        paintLine(p, QRectF(box.left() + 24, box.top(), box.width() - 24 - key - 6, box.height()),
                  QStringLiteral("Search"), type.preview, c.muted);
    });
    connect(m_search, &QAbstractButton::clicked, this, [this] {
        if (m_args.onSearch)
            m_args.onSearch();
    });
    searchRow->addWidget(m_back);
    searchRow->addWidget(m_forward);
    searchRow->addWidget(m_search, 1);
    col->addWidget(searchBox);

    // Fixed rows, when pinned.
    m_pinnedRows = makeFixedRows(m_desk);
    col->addWidget(m_pinnedRows);

    // The conversation list.
    m_column = new VirtualColumn(m_rows.get(), m_desk);
    m_column->setObjectName(QStringLiteral("sidebar-list"));
    m_column->setPadding(4, 8);
    // Enter and leave of the column are watched in eventFilter, which passes them to hold.
    m_column->installEventFilter(this);
    col->addWidget(m_column, 1);

    m_accessorySlot = new QWidget(m_desk);
    auto *accessory = new QVBoxLayout(m_accessorySlot);
    accessory->setContentsMargins(0, 0, 0, 0);
    m_accessorySlot->hide();
    col->addWidget(m_accessorySlot);

    // Footer.
    m_footer = new FooterGround(m_desk);
    m_footer->setMinimumHeight(48);
    auto *footerRow = new QHBoxLayout(m_footer);
    // The top margin is one more than the bottom one to make room for the divider that
    // FooterGround paints.
    footerRow->setContentsMargins(SpineRow::kInset, 7, SpineRow::kInset, 6);
    footerRow->setSpacing(6);
    m_profile = new SpineButton(QStringLiteral("Your profile and settings"), {},
                                SpineButton::Look{36, 6, {}, false, 6, true}, m_footer);
    m_profile->setObjectName(QStringLiteral("sidebar-edit-profile"));
    m_profile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *profileTile = new PersonTile(QString(), std::nullopt, 24, std::nullopt, nullptr, std::nullopt, m_profile);
    profileTile->setObjectName(QStringLiteral("sidebar-profile-tile"));
    // The tile lies on top of the button, so it must let clicks through to it.
    profileTile->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile is in no layout. A 24 px tile in a 36 px button leaves 12, so 6 centres it
    // vertically; 6 is also the look's spacing, where the painter's box begins.
    profileTile->move(6, 6);
    connect(m_profile, &QAbstractButton::clicked, this, [this] {
        if (m_args.onOpenAccount)
            m_args.onOpenAccount();
    });
    footerRow->addWidget(m_profile, 1);
    m_chip = new SpineButton(QString(), QString(), SpineButton::Look{20, 6, {}, true, 4, false}, m_footer);
    m_chip->setObjectName(QStringLiteral("sidebar-alerts-chip"));
    // The chip may shrink below its natural width but does not grow, so spare width goes to the
    // profile button.
    m_chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_chip, &QAbstractButton::clicked, this, [this] { pauseAlerts(m_chip); });
    footerRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    col->addWidget(m_footer);

    // The signal covers the whole application, so the handler compares against the state and acts
    // only when focus crosses the column's edge. The empty first argument of hold says nothing
    // about the pointer.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        const bool inside = now && m_column->isAncestorOf(now);
        if (inside != m_state.focusInside())
            hold(std::nullopt, inside);
    });
}

WorkspaceSidebar::~WorkspaceSidebar()
{
    // Deleting the column can move the focus, and the handler would then ask a column that is
    // being destroyed. The column is deleted by hand because members such as m_rows are destroyed
    // before QWidget deletes its children.
    disconnect(m_focusWatch);
    // The column asks the rows delegate while it goes; end it first.
    delete m_column;
    m_column = nullptr;
}

QWidget *WorkspaceSidebar::makeFixedRows(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sidebar-fixed-rows"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 2, 0, 2);
    col->setSpacing(0);
    // These names are also the lookup keys in bindFixedRows and choose the action below, so a
    // change must be made in all three places.
    const QStringList names{QStringLiteral("sidebar-inbox"), QStringLiteral("sidebar-calendar"),
                            QStringLiteral("sidebar-saved"), QStringLiteral("sidebar-people")};
    for (const QString &name : names) {
        auto *row = new SpineRow(box);
        row->setObjectName(name);
        row->setMinHeight(32);
        col->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, name] {
            // Looked up at each click, so the row follows later arguments. The last branch takes
            // any other name, here sidebar-people.
            const Action &a = name == QLatin1String("sidebar-inbox")      ? m_args.onOpenInbox
                              : name == QLatin1String("sidebar-calendar") ? m_args.onOpenCalendar
                              : name == QLatin1String("sidebar-saved")    ? m_args.onOpenSaved
                                                                          : m_args.onOpenPeople;
            if (a)
                a();
        });
    }
    bindFixedRows(box);
    return box;
}

// Can be run again for every change of arguments, since it replaces labels and painters and leaves
// the click connections alone. The box must hold the four rows that makeFixedRows names.
void WorkspaceSidebar::bindFixedRows(QWidget *box)
{
    const auto row = [box](const char *name) { return box->findChild<SpineRow *>(QLatin1String(name)); };
    const std::optional<ShellPane> pane = m_args.selectedPane;
    const auto nav = [this, pane](SpineRow *r, const QString &title, ShellPane which,
                                  std::function<void(QPainter &, const QRectF &, const QColor &)> icon) {
        // An empty pane equals no value, so no row is selected then.
        const bool selected = pane == which;
        r->setSelected(selected);
        r->setSemanticLabel(title);
        // Title, selection and icon are captured by value because the painter runs long after this
        // call returns. The row's pointer is fine to hold, as the row owns the painter.
        r->setPainter([r, title, selected, icon](QPainter &p, const QRectF &box, const QColor &) {
            const SpineColours c = SpineColours::of(r);
            const RuvoType type = typeOf(r);
            icon(p, QRectF(box.left(), box.center().y() - 8, 16, 16), c.accent);
            paintLine(p, QRectF(box.left() + 28, box.top(), box.width() - 28, box.height()), title,
                      selected ? type.rowTitle : type.rowTitleSeen, c.accent);
        });
    };
    const auto glyph = [](RuvoGlyph g) {
        return [g](QPainter &p, const QRectF &b, const QColor &colour) { paintGlyph(p, g, b, colour); };
    };

    // Inbox: a plain row while the signal is off, else with the signal's marks.
    SpineRow *inbox = row("sidebar-inbox");
    const InboxSignal signal = m_args.inboxSignal;
    if (signal.slot == SlotState::off) {
        nav(inbox, QStringLiteral("Inbox"), ShellPane::inbox, glyph(RuvoGlyph::inbox));
    } else {
        const bool selected = pane == ShellPane::inbox;
        inbox->setSelected(selected);
        inbox->setSemanticLabel(signal.label(QStringLiteral("Inbox")));
        // Both helpers are children of the row they were made for. The same row keeps its pair
        // across rebuilds, so their state carries on; a different row gets a new pair.
        if (!m_inboxFade || m_inboxFade->parent() != inbox) {
            delete m_inboxFade;
            delete m_inboxPop;
            m_inboxFade = new SlotFade(inbox);
            m_inboxPop = new SlotBadgePop(inbox);
        }
        m_inboxFade->setState(signal.slot);
        // The count is passed on only when lit, the one state that draws the badge.
        if (signal.slot == SlotState::lit)
            m_inboxPop->setCount(signal.newCount);
        const SlotFade *fade = m_inboxFade;
        const SlotBadgePop *pop = m_inboxPop;
        // The signal is copied, so the row shows it as it was at binding; a new one needs another
        // run of this method.
        inbox->setPainter([inbox, signal, selected, fade, pop](QPainter &p, const QRectF &box, const QColor &) {
            const SpineColours c = SpineColours::of(inbox);
            const RuvoTokens &t = RuvoContext::of(inbox).ruvo();
            const RuvoType type = typeOf(inbox);
            const QRectF glyphBox(box.left(), box.center().y() - 8, 16, 16);
            // The glyph is drawn for the state the fade asks for, which need not be the signal's
            // present one.
            fade->paint(p, [&](QPainter &q, SlotState state) {
                paintSlotTrayGlyph(q, glyphBox, state, c.accent, selected, t.signal);
            });
            const QString title = QStringLiteral("Inbox");
            const RuvoTextStyle &style = selected ? type.rowTitle : type.rowTitleSeen;
            const qreal x = box.left() + 28;
            // Forty pixels stay free for the mark after the title. With content 208 wide the title
            // gets 140, and a title 38 wide puts the mark at 28 + 38 + 8 = 74.
            const qreal used =
                paintLine(p, QRectF(x, box.top(), box.width() - 28 - 40, box.height()), title, style, c.accent);
            // Lit shows the new count as a badge, ember shows the waiting count as plain muted
            // text, and any other state leaves the title alone.
            if (signal.slot == SlotState::lit)
                paintSlotBadge(p, x + used + 8, box.center().y(), signal.newCount, false, t, type, pop->opacity(),
                               pop->scale());
            else if (signal.slot == SlotState::ember)
                paintLine(p, QRectF(x + used + 8, box.top(), box.right() - x - used - 8, box.height()),
                          QString::number(signal.waitingCount), type.meta.withWeight(500), c.muted);
        });
    }

    SpineRow *calendar = row("sidebar-calendar");
    // Without a handler the calendar row is hidden; the other three stay visible and their clicks
    // do nothing.
    calendar->setVisible(bool(m_args.onOpenCalendar));
    nav(calendar, QStringLiteral("Calendar"), ShellPane::calendar,
        [](QPainter &p, const QRectF &b, const QColor &colour) { paintCalendarMark(p, b, colour); });
    nav(row("sidebar-saved"), QStringLiteral("Saved"), ShellPane::saved, glyph(RuvoGlyph::saved));
    nav(row("sidebar-people"), QStringLiteral("People"), ShellPane::people, glyph(RuvoGlyph::people));
}

void WorkspaceSidebar::setArgs(WorkspaceSidebarArgs args)
{
    // The old pointer must be read before the arguments are replaced, since follow is given both
    // the old and the new one. The arguments are stored first so that a rebuild it triggers sees
    // the new ones.
    const RuvoApi *before = m_args.api;
    m_args = std::move(args);
    m_sources.follow(this, before, m_args.api, m_args.outbox, [this] { rebuildList(); });
    setFixedWidth(m_args.width);
    rebuild();
}

void WorkspaceSidebar::rebuild()
{
    // The frame goes first because it sets m_pinned, which rebuildList reads.
    rebuildFrame();
    rebuildList();
}

void WorkspaceSidebar::rebuildFrame()
{
    // Header: the inbox mark, the title and a chevron.
    const SlotState slot = m_args.inboxSignal.slot;
    const QString title = m_args.title;
    m_header->setAccessibleName(title);
    m_header->setAccessibleDescription(QStringLiteral("Workspace actions"));
    // Must exist before the painter below, which uses it. Later runs keep it and only set its
    // state.
    if (!m_markFade)
        m_markFade = new SlotFade(m_header);
    m_markFade->setState(slot);
    m_header->setPainter([this, title](QPainter &p, const QRectF &box, const SpineColours &c) {
        const RuvoTokens &t = RuvoContext::of(m_header).ruvo();
        const RuvoType type = typeOf(m_header);
        const QRectF markBox(box.left(), box.center().y() - 10, 20, 20);
        m_markFade->paint(p, [&](QPainter &q, SlotState state) {
            paintSlotRMark(q, markBox, state, c.accent, t.signal, t.signalEdge);
        });
        const RuvoTextStyle style = type.body.withWeight(600);
        // The 28 covers the 20 px mark and a gap of 8, the 18 the chevron and its gap. The chevron
        // follows the width actually used, so it stays next to a short title and keeps its room
        // after a cut one.
        const qreal used = paintLine(p, QRectF(box.left() + 28, box.top(), box.width() - 28 - 18, box.height()), title,
                                     style, c.accent);
        paintGlyph(p, RuvoGlyph::chevronDown, QRectF(box.left() + 28 + used + 6, box.center().y() - 6, 12, 12),
                   c.muted);
    });
    const RuvoType type = typeOf(m_header);
    // Mark and gap 28, text, gap 6, chevron 12, both paddings 16 and 4 to spare: a title of 100
    // asks for 166. The spare pixels make up for the fraction that int() drops, which could
    // otherwise cut the title.
    m_header->setNaturalWidth(int(28 + textWidth(title, type.body.withWeight(600)) + 6 + 12 + 16 + 4));

    // An empty handler disables the button.
    m_back->setAction(m_args.onBack);
    m_forward->setAction(m_args.onForward);

    // Worked out here as well as in resizeEvent, which acts only when the answer changes.
    m_pinned = tallEnough(this);
    m_pinnedRows->setVisible(m_pinned);
    bindFixedRows(m_pinnedRows);

    // The ongoing-call bar, unchanged.
    if (m_accessory != m_args.callAccessory) {
        // The old bar is detached only while it still sits in this slot; if it has been moved
        // elsewhere, clearing its parent would pull it out of there. It is detached, not deleted.
        if (m_accessory && m_accessory->parentWidget() == m_accessorySlot)
            m_accessory->setParent(nullptr);
        m_accessory = m_args.callAccessory;
        if (m_accessory)
            m_accessorySlot->layout()->addWidget(m_accessory);
    }
    m_accessorySlot->setVisible(bool(m_accessory));

    // Footer: the profile and the alerts chip.
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    // The display name comes first, then the username when that is empty; without an api or a user
    // the text is "Your account".
    const QString shownName = !me                            ? QStringLiteral("Your account")
                              : !me->displayName().isEmpty() ? me->displayName()
                                                             : me->username();
    m_profile->setLabels(QStringLiteral("Your profile and settings"),
                         shownName + QStringLiteral(", your profile and settings"));
    if (auto *tile = m_profile->findChild<PersonTile *>(QStringLiteral("sidebar-profile-tile"))) {
        tile->setPerson(me ? me->username() : QString(),
                        me && !me->displayName().isEmpty() ? std::optional<QString>(me->displayName()) : std::nullopt);
        const bool online = me && m_args.onlineUserIds.contains(me->id());
        // Someone not online gets no presence at all, rather than a mark for being away.
        tile->setPresence(online ? std::optional<PersonPresence>(PersonPresence::connected) : std::nullopt);
        tile->setPhotoSource(m_args.api ? ApiPhotoSource::of(m_args.api) : nullptr);
    }
    m_profile->setPainter([this, shownName](QPainter &p, const QRectF &box, const SpineColours &c) {
        QColor outline = c.accent;
        outline.setAlphaF(0.24);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        // Frames the profile tile from just outside. With the button 36 high the square runs from
        // 5.5 to 30.5 both ways, around a tile at 6 to 30, so its 1 px line falls on whole pixels.
        p.drawRoundedRect(QRectF(box.left() - 0.5, box.center().y() - 12.5, 25, 25), 6, 6);
        paintLine(p, QRectF(box.left() + 32, box.top(), box.width() - 32, box.height()), shownName,
                  typeOf(m_profile).rowTitle, c.accent);
    });

    m_chip->setVisible(bool(m_args.quietHours));
    if (m_args.quietHours) {
        // The clock is used without a test, so arguments that carry quiet hours must carry a clock
        // too.
        const Clock &clock = *m_args.clock;
        const QDateTime now = clock.nowLocal();
        const std::optional<Timestamp> until = m_args.quietHours->quietUntilAt(clock.now());
        const QString text = alertsChipText(until, now);
        // The tooltip tells the state, while the accessible name is the text the chip shows.
        m_chip->setLabels(until ? QStringLiteral("Alerts paused") : QStringLiteral("Pause alerts"), text);
        const RuvoTextStyle style = typeOf(m_chip).meta.withWeight(500);
        // Twelve of the 14 are the look's padding. Text 50.6 wide gives 64 and leaves 52 inside,
        // so the dropped fraction does not cut it.
        m_chip->setNaturalWidth(int(textWidth(text, style)) + 14);
        // Keeps 72 px of the sidebar away from the chip: a width of 260 allows 188. A width under
        // 72 is held at zero because a widget's maximum cannot be negative.
        m_chip->setMaximumWidth(std::max(0, m_args.width - 72));
        m_chip->setPainter([this, text, style](QPainter &p, const QRectF &box, const SpineColours &c) {
            paintLine(p, box, text, style, c.muted);
        });
    }
    update();
}

void WorkspaceSidebar::rebuildList()
{
    ListInput input;
    // Borrowed, not copied; the input is used only within this call, while m_args stays put.
    input.channels = &m_args.channels;
    input.filterText = m_filterText;
    input.loading = m_args.loading;
    input.loadError = m_args.loadError;
    input.onlineUserIds = m_args.onlineUserIds;
    fillMarks(input, m_sources);
    input.liveCalls = liveCallConversationIds(m_args.calls);
    // The last argument is true when the rows above the list are hidden, so that the list can
    // carry them instead.
    m_entries = buildSidebarEntries(input, m_state, !m_pinned);
    if (m_args.onVisibleOrder)
        m_args.onVisibleOrder(m_entries.visibleOrder);

    QList<VirtualEntry> entries;
    entries.reserve(m_entries.entries.size());
    for (const SidebarEntry &e : m_entries.entries)
        entries.append({e.key, int(e.kind)});
    m_column->setEntries(std::move(entries));
    // The entries carry only keys and kinds, so a row with the same key but changed data needs
    // this refresh.
    m_column->refresh();
}

QLineEdit *WorkspaceSidebar::filterField() const
{
    // The field is part of the list and exists only while its row is built, so callers must expect
    // null.
    return m_column->findChild<QLineEdit *>(QStringLiteral("sidebar-filter"), Qt::FindChildrenRecursively);
}

SpineRow *WorkspaceSidebar::rowFor(const QString &conversationId) const
{
    // Null when the column has no such row at present or when the widget under that key is not a
    // SpineRow.
    return qobject_cast<SpineRow *>(m_column->rowFor(QStringLiteral("row-") + conversationId));
}

void WorkspaceSidebar::hold(std::optional<bool> pointer, std::optional<bool> focus)
{
    // An empty argument leaves that half unsaid. The list is rebuilt only if the state answers
    // that it should be.
    if (m_state.hold(pointer, focus))
        rebuildList();
}

void WorkspaceSidebar::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    // Stored before the field is touched, so if the field's change comes back here the test above
    // ends it.
    m_filterText = text;
    // When the change came from typing, the field already has this text, and setting it again
    // would move the cursor.
    if (QLineEdit *field = filterField(); field && field->text() != text)
        field->setText(text);
    rebuildList();
}

void WorkspaceSidebar::toggleFilter()
{
    m_state.filterOpen = !m_state.filterOpen;
    if (!m_state.filterOpen) {
        // Without this, a filter no longer on screen would go on narrowing the list.
        m_filterText.clear();
        rebuildList();
        return;
    }
    rebuildList();
    // The field does not exist until the column has laid out the new entry, so scrolling and focus
    // wait for a frame. By then the filter may have been closed again, hence the test inside.
    afterNextFrame(this, [this] {
        if (!m_state.filterOpen)
            return;
        // Scrolled into view first, since the virtual column may not have built the field while it
        // was out of sight.
        const int index = m_column->indexOf(QStringLiteral("filter"));
        if (index >= 0)
            m_column->ensureVisible(index);
        if (QLineEdit *field = filterField())
            field->setFocus(Qt::OtherFocusReason);
    });
}

bool WorkspaceSidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column) {
        // These events are only noted and still reach the column through the return at the end.
        if (event->type() == QEvent::Enter)
            hold(true, std::nullopt);
        else if (event->type() == QEvent::Leave)
            hold(false, std::nullopt);
    } else if (event->type() == QEvent::KeyPress && watched->objectName() == QLatin1String("sidebar-filter")) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Plain Escape first clears the text and, when there is none, closes the filter. With a
        // modifier the key passes through.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (!m_filterText.isEmpty()) {
                setFilterText({});
            } else {
                // The field goes; the toggle that opens it again takes the focus.
                toggleFilter();
                if (auto *toggle = m_column->findChild<SpineIconButton *>(QStringLiteral("sidebar-filter-toggle")))
                    toggle->setFocus(Qt::OtherFocusReason);
            }
            // The key stops here, so Escape does not also act on something outside the filter.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool pinned = tallEnough(this);
    // Only crossing the limit counts: from 600 to 580 nothing happens, from 600 to 500 the pinned
    // rows hide and the list is rebuilt.
    if (pinned != m_pinned) {
        m_pinned = pinned;
        m_pinnedRows->setVisible(m_pinned);
        rebuildList();
    }
}

// Each entry is a label and a value, and chosen receives the value. The value also forms the
// item's object name, such as item-invite.
void WorkspaceSidebar::openMenu(QWidget *anchor, QList<std::pair<QString, QString>> entries,
                                std::function<void(QString)> chosen)
{
    auto *menu = new PopupMenu;
    menu->setItemHeight(48);
    for (const auto &[label, value] : entries)
        menu->addItem(label, value, {.name = QStringLiteral("item-") + value});
    if (!menu->openBelow(anchor, 4))
        return; // the anchor has no place on screen: no menu
    onMenuChoice(menu, Guard(this), std::move(chosen));
}

void WorkspaceSidebar::newGuestLink()
{
    if (m_args.onNewGuestLink)
        m_args.onNewGuestLink();
}

void WorkspaceSidebar::pauseAlerts(QWidget *chip)
{
    if (!m_args.onPauseAlerts || !chip->isVisible() || !chip->window())
        return;
    // The handler gets the chip's place in window coordinates, since its own position is relative
    // to the footer. A chip 10 px down in a footer at y 700 is reported at y 710.
    const QPoint topLeft = chip->mapTo(chip->window(), QPoint(0, 0));
    m_args.onPauseAlerts(QRect(topLeft, chip->size()));
}

} // namespace ruvo
