/*
 * Lays out the sidebar: a top part with header, navigation rows, filter and chips, then the
 * conversation list, a search button and the account footer. The constructor makes the lasting
 * widgets once. setArgs() stores the arguments and calls rebuild(), which updates everything
 * around the list and ends with placeTop() and rebuildList(). The filter text and the chosen chip
 * are state of the sidebar itself, and changing them runs rebuildList() alone. That method keeps
 * rows by conversation id, so that focus and hover outlive an update. Actions go out through the
 * callbacks in m_args.
 */
#include "lists/classic/ui/classic_sidebar.h"

#include "base/run_if_set.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/text_label.h"
#include "session/ui/api_photo_source.h"
#include "lists/classic/ui/classic_icons.h"
#include "lists/classic/ui/classic_tile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

using Action = ClassicSidebarArgs::Action;

// The values serve twice: they choose the icon in the row's paintEvent() and index m_navRows in
// rebuild(). makeTop() must therefore add its rows in this order.
enum NavIcon { navHome, navDms, navActivity, navSaved, navPeople };

// Word wrap is switched off here, so the callers with longer texts, such as the refresh strip and
// the empty state, switch it on again afterwards.
QLabel *plainLabel(const QString &text, qreal px, int weight, Token colour, QWidget *parent, qreal spacing = 0)
{
    QLabel *l = textLabel(text, sizedFont(px, weight, spacing), colour, parent);
    l->setWordWrap(false);
    return l;
}

// The desk's ground with the line along its right edge.
class SidebarGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        p.fillRect(rect(), t.canvas);
        // The line takes the last pixel column. The desk's column layout leaves a right margin of
        // 1 px, so no child covers it.
        p.fillRect(QRect(width() - 1, 0, 1, height()), t.line);
    }
};

// A box with a faint line along its top edge.
class TopLined : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The layouts set on these boxes keep a top margin, 14 px for section heads and 8 px for
        // the footer, so their contents stay clear of the line.
        p.fillRect(QRect(0, 0, width(), 1), RuvoContext::of(this).ruvo().line);
    }
};

// The button shows no text, so the tip also serves as its accessible name. The icon takes its
// colour from the parent's theme at the time it is made.
QToolButton *iconButton(RuvoGlyph glyph, const QString &tip, QWidget *parent, const QString &name = {})
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(ruvoGlyphIcon(glyph, RuvoContext::of(parent).ruvo().inkMuted));
    b->setIconSize(QSize(18, 18));
    setButtonKind(b, ButtonKind::icon);
    // A QToolButton takes focus by Tab alone by default; this lets a click focus it too.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// An icon button that draws one of the classic icons.
class ClassicIconButton : public QToolButton {
public:
    ClassicIconButton(ClassicIcon icon, const QString &tip, QWidget *parent) : QToolButton(parent), m_icon(icon)
    {
        setToolTip(tip);
        setAccessibleName(tip);
        setFixedSize(36, 36);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves. paintEvent() needs that,
        // since it looks at underMouse() only while painting.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillSubtle);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        if (hasFocus()) {
            p.setPen(QPen(t.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            // A 2 px pen is centred on its path, so the 1 px inset keeps the whole ring inside the
            // widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        // 8 px off each side of the 36 px button leaves a 20 px icon.
        paintClassicIcon(p, QRectF(rect()).adjusted(8, 8, -8, -8), m_icon, t.inkMuted);
    }

private:
    ClassicIcon m_icon;
};

// The account avatar of the footer: a 44 px tap area with 12 px corners around the 32 px avatar.
class AvatarButton : public QAbstractButton {
public:
    explicit AvatarButton(QWidget *parent)
        : QAbstractButton(parent), avatar(new ClassicAvatar(32, 10, Token::canvas, this))
    {
        setFixedSize(44, 44);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // (44 - 32) / 2 = 6 px on each side centres the avatar.
        avatar->move(6, 6);
    }
    ClassicAvatar *avatar;

protected:
    // QAbstractButton leaves painting to its subclasses. The avatar is a child that draws itself,
    // so only the focus ring is left to do here.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(RuvoContext::of(this).ruvo().emphasis, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
};

} // namespace

// ---- navigation rows ----

class ClassicNavRow::Surface : public ClassicNavSurface {
public:
    // The surface is a child of the row and cannot outlive it, so the plain pointer stays valid.
    // Badge and label are read through it on each paint instead of being copied.
    Surface(int icon, ClassicNavRow *row) : ClassicNavSurface(row), m_icon(icon), m_row(row) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        paintSurface(p, QRectF(rect()), 12);
        const bool selected = isSelected();
        const QColor ink = selected ? t.ink : t.inkMuted;
        // Centred vertically: in a row 44 px high the icon starts at 12 px.
        const QRectF icon(12, (height() - 20) / 2.0, 20, 20);
        switch (m_icon) {
        case navHome:
            paintClassicIcon(p, icon, ClassicIcon::home, ink);
            break;
        case navDms:
            RuvoGlyphPainter(RuvoGlyph::chats, ink).paint(p, icon);
            break;
        case navActivity:
            RuvoGlyphPainter(RuvoGlyph::bell, ink).paint(p, icon);
            break;
        case navSaved:
            RuvoGlyphPainter(RuvoGlyph::saved, ink).paint(p, icon);
            break;
        // Covers navPeople and also any value outside the enum.
        default:
            RuvoGlyphPainter(RuvoGlyph::people, ink).paint(p, icon);
            break;
        }
        // The right limit for what is still to be drawn. In a row 250 px wide with a 20 px badge
        // it starts at 238, the badge begins at 218 and the limit moves to 210, which leaves the
        // label 165 px from x = 45.
        qreal right = width() - 12;
        if (m_row->m_badge > 0) {
            const QSizeF b = classicBadgeSize(m_row->m_badge);
            paintClassicBadge(p, right - b.width(), height() / 2.0, m_row->m_badge, t, t.canvas);
            right -= b.width() + 8;
        }
        p.setFont(sizedFont(14, selected ? 600 : 500));
        p.setPen(t.ink);
        p.drawText(QRectF(45, 0, right - 45, height()), Qt::AlignVCenter | Qt::AlignLeft, m_row->m_label);
    }

private:
    int m_icon;
    ClassicNavRow *m_row;
};

ClassicNavRow::ClassicNavRow(int icon, const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    setObjectName(QStringLiteral("classic-nav-") + label);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(8, 1, 8, 1);
    m_surface = new Surface(icon, this);
    m_surface->setMinimumHeight(44);
    m_surface->setAccessibleName(label);
    l->addWidget(m_surface);
}

// Runs on every rebuild of the sidebar, so it must replace the state of the previous call and not
// add to it.
void ClassicNavRow::set(qint64 badge, bool selected, std::function<void()> onTap)
{
    m_badge = badge;
    m_surface->setSelected(selected);
    // The badge is only painted, so its number has to be put into the name for screen readers.
    m_surface->setAccessibleName(badge > 0 ? m_label + QStringLiteral(", ") + badgeText() : m_label);
    // Drops the handler of the previous call. Without this each rebuild would add one more, and a
    // single click would run them all, old callbacks included.
    m_surface->disconnect(this);
    connect(m_surface, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    // The badge belongs to the row, so a change of the number alone has to ask for the repaint
    // explicitly.
    m_surface->update();
}

QString ClassicNavRow::badgeText() const { return m_badge > 0 ? classicBadgeText(m_badge) : QString(); }
QAbstractButton *ClassicNavRow::surface() const { return m_surface; }
bool ClassicNavRow::isSelected() const { return m_surface->isSelected(); }

// ---- the sidebar ----

ClassicSidebar::ClassicSidebar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("classic-sidebar"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scope = new RuvoDeskScope(this);
    outer->addWidget(scope);
    m_desk = new SidebarGround;
    scope->setChild(m_desk);
    m_column = new QVBoxLayout(m_desk);
    m_column->setContentsMargins(0, 0, 1, 0);
    m_column->setSpacing(0);

    // The top part gets its own widget without a fixed place, because placeTop() moves it between
    // this column and the scrolled content.
    m_top = makeTop();
    m_top->setParent(m_desk);
    m_scroll = new QScrollArea(m_desk);
    m_scroll->setObjectName(QStringLiteral("classic-sidebar-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollContent = new QWidget;
    m_scrollContent->setAutoFillBackground(false);
    m_scrollLayout = new QVBoxLayout(m_scrollContent);
    m_scrollLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollLayout->setSpacing(0);
    m_scroll->setWidget(m_scrollContent);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->addWidget(m_top);
    // The list takes all the height left over by the parts with a fixed place.
    m_column->addWidget(m_scroll, 1);

    // rebuild() hides this whole box, margins included, through the button's parentWidget(), so
    // the button must stay a direct child of it.
    auto *searchBox = new QWidget(m_desk);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(14, 8, 14, 8);
    m_searchButton = new QPushButton(QStringLiteral("Search workspace"), searchBox);
    m_searchButton->setObjectName(QStringLiteral("classic-search-workspace"));
    m_searchButton->setIcon(ruvoGlyphIcon(RuvoGlyph::search, RuvoContext::of(this).ruvo().inkMuted));
    setButtonKind(m_searchButton, ButtonKind::outlined);
    m_searchButton->setMinimumSize(44, 40);
#ifdef Q_OS_MACOS
    const QString key = QStringLiteral("Cmd");
#else
    const QString key = QStringLiteral("Ctrl");
#endif
    m_searchButton->setToolTip(QStringLiteral("Search people, channels and messages · ") + key + QStringLiteral(" K"));
    connect(m_searchButton, &QPushButton::clicked, this, [this] { runIfSet(m_args.onSearch); });
    searchRow->addWidget(m_searchButton);
    m_column->addWidget(searchBox);

    m_footer = new TopLined(m_desk);
    m_column->addWidget(m_footer);
    makeFooter();

    // The list: made once; an update shows, hides and reorders what it holds.
    m_list = new QWidget(m_scrollContent);
    m_list->setObjectName(QStringLiteral("classic-list"));
    auto *listCol = new QVBoxLayout(m_list);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    m_loadingBar = new QProgressBar(m_list);
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->setFixedHeight(2);
    m_loadingBar->setAccessibleName(QStringLiteral("Updating conversations"));
    listCol->addWidget(m_loadingBar);
    m_strip = new QWidget(m_list);
    m_strip->setObjectName(QStringLiteral("classic-refresh-strip"));
    auto *stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(14, 6, 8, 6);
    auto *stripText = plainLabel(QStringLiteral("Couldn’t refresh. Your conversations are still here."), 12, 400,
                                 Token::inkMuted, m_strip);
    stripText->setWordWrap(true);
    stripRow->addWidget(stripText, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_strip);
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { runIfSet(m_args.onRefresh); });
    stripRow->addWidget(retry);
    listCol->addWidget(m_strip);
    m_items = new QWidget(m_list);
    auto *itemCol = new QVBoxLayout(m_items);
    itemCol->setContentsMargins(8, 0, 8, 12);
    itemCol->setSpacing(0);
    // The heads are made as children of m_items but are not yet in its layout. rebuildList()
    // places them among the rows, so they need m_items to exist first.
    m_channelsHead = makeSection(false);
    m_directHead = makeSection(true);
    listCol->addWidget(m_items);
    // The bar, the strip and the items hold places 0 to 2, and this stretch holds place 3.
    // rebuildList() inserts the empty state at 3, just before it, so a new widget above has to
    // shift that number.
    listCol->addStretch(1);
    m_scrollLayout->addWidget(m_list, 1);
}

// Gives back the head and its count label, the two parts that rebuildList() changes later.
ClassicSidebar::Section ClassicSidebar::makeSection(bool direct)
{
    auto *head = new TopLined(m_items);
    head->setObjectName(direct ? QStringLiteral("classic-section-direct") : QStringLiteral("classic-section-channels"));
    auto *hr = new QHBoxLayout(head);
    hr->setContentsMargins(8, 14, 0, 2);
    hr->setSpacing(6);
    auto *label = plainLabel(direct ? QStringLiteral("DIRECT MESSAGES") : QStringLiteral("CHANNELS"), 10, 600,
                             Token::inkMuted, head, 1.3);
    markHeading(label);
    hr->addWidget(label);
    QLabel *count = plainLabel(QString(), 11, 400, Token::inkMuted, head);
    hr->addWidget(count);
    hr->addStretch(1);
    // This is the head's only QToolButton. rebuildList() finds it by that type to put it into the
    // tab order, so a second one would make that search ambiguous.
    auto *add =
        iconButton(RuvoGlyph::plus, direct ? QStringLiteral("New message") : QStringLiteral("Create a channel"), head);
    add->setIconSize(QSize(18, 18));
    connect(add, &QToolButton::clicked, this,
            [this, direct] { runIfSet(direct ? m_args.onNewMessage : m_args.onCreateChannel); });
    hr->addWidget(add);
    // Hidden until rebuildList() finds a conversation that belongs under it.
    head->hide();
    return Section{head, count};
}

void ClassicSidebar::makeFooter()
{
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    m_account = new AvatarButton(m_footer);
    m_account->setObjectName(QStringLiteral("sidebar-edit-profile"));
    m_account->setToolTip(QStringLiteral("Edit profile photo"));
    m_account->setAccessibleName(QStringLiteral("Edit profile photo"));
    connect(m_account, &QAbstractButton::clicked, this, [this] { runIfSet(m_args.onOpenAccount); });
    row->addWidget(m_account);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    // The text for when no account is known; rebuild() puts the real name in its place.
    m_footerName = plainLabel(QStringLiteral("Your account"), 13, 600, Token::ink, m_footer);
    m_footerName->setObjectName(QStringLiteral("classic-footer-name"));
    names->addWidget(m_footerName);
    m_footerUsername = plainLabel(QString(), 11, 400, Token::inkMuted, m_footer);
    m_footerUsername->setObjectName(QStringLiteral("classic-footer-username"));
    names->addWidget(m_footerUsername);
    row->addLayout(names, 1);
    // The counterpart of the wide search button: rebuild() shows this one only when the sidebar is
    // not wide.
    m_footerSearch = iconButton(RuvoGlyph::search, QStringLiteral("Search all messages"), m_footer,
                                QStringLiteral("classic-footer-search"));
    connect(m_footerSearch, &QToolButton::clicked, this, [this] { runIfSet(m_args.onSearch); });
    row->addWidget(m_footerSearch);
    auto *settings = new ClassicIconButton(ClassicIcon::settings, QStringLiteral("Account & security"), m_footer);
    settings->setObjectName(QStringLiteral("classic-footer-settings"));
    connect(settings, &QToolButton::clicked, this, [this] { runIfSet(m_args.onOpenAccount); });
    row->addWidget(settings);
}

ClassicSidebar::~ClassicSidebar() = default;

// Besides the widget it returns, this sets m_header, m_brand, m_navRows, m_filter and m_chips.
// rebuild() and rebuildList() use them without a check, so the constructor calls it before any
// update can come.
QWidget *ClassicSidebar::makeTop()
{
    auto *top = new QWidget;
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_header = new QWidget(top);
    auto *head = new QHBoxLayout(m_header);
    head->setSpacing(0);
    m_brand = new RuvoBrandMark(26, RuvoContext::of(this).ruvo().deskInk, m_header);
    m_brand->setAccessibleName(QStringLiteral("Ruvo"));
    head->addWidget(m_brand);
    head->addSpacing(12);
    auto *title = plainLabel(QStringLiteral("Ruvo workspace"), 19, 600, Token::ink, m_header, -0.5);
    head->addWidget(title, 1);
    auto *menu = iconButton(RuvoGlyph::chevronDown, QStringLiteral("Workspace actions"), m_header,
                            QStringLiteral("classic-workspace-actions"));
    connect(menu, &QToolButton::clicked, this, [this, menu] { openMenu(menu); });
    head->addWidget(menu);
    col->addWidget(m_header);

    // Same order as NavIcon, because rebuild() reaches the rows by those numbers.
    const QList<std::pair<int, QString>> rows{{navHome, QStringLiteral("Home")},
                                              {navDms, QStringLiteral("DMs")},
                                              {navActivity, QStringLiteral("Activity")},
                                              {navSaved, QStringLiteral("Saved")},
                                              {navPeople, QStringLiteral("People")}};
    for (const auto &[icon, label] : rows) {
        auto *row = new ClassicNavRow(icon, label, top);
        m_navRows << row;
        col->addWidget(row);
    }
    col->addSpacing(12);

    auto *filterBox = new QWidget(top);
    auto *filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(14, 0, 14, 8);
    m_filter = new QLineEdit(filterBox);
    m_filter->setObjectName(QStringLiteral("classic-filter"));
    m_filter->setPlaceholderText(kFilterHint);
    m_filter->setAccessibleName(kFilterHint);
    m_filter->addAction(ruvoGlyphIcon(RuvoGlyph::search, RuvoContext::of(this).ruvo().inkMuted),
                        QLineEdit::LeadingPosition);
    auto *clear = m_filter->addAction(ruvoGlyphIcon(RuvoGlyph::close, RuvoContext::of(this).ruvo().inkMuted),
                                      QLineEdit::TrailingPosition);
    clear->setToolTip(QStringLiteral("Clear conversation filter"));
    clear->setObjectName(QStringLiteral("classic-filter-clear"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_filter, &QLineEdit::clear);
    // The one place where a changed filter updates the list. Typing, the clear action, Escape and
    // the empty state's button all change the text and so arrive here; none of them needs to call
    // rebuildList() itself.
    connect(m_filter, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        rebuildList();
    });
    // Lets eventFilter() see Escape before the field does.
    m_filter->installEventFilter(this);
    filterRow->addWidget(m_filter);
    col->addWidget(filterBox);

    // The chips scroll sideways when the sidebar is too narrow for them.
    auto *chipScroll = new QScrollArea(top);
    chipScroll->setObjectName(QStringLiteral("classic-chips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    auto *chipBox = new QWidget;
    chipScroll->setWidget(chipBox);
    auto *chipRow = new QHBoxLayout(chipBox);
    chipRow->setContentsMargins(14, 0, 14, 8);
    chipRow->setSpacing(6);
    // The order must match the values of ClassicChip, since m_chips is indexed by int(chip) in
    // several places.
    for (ClassicChip chip : {ClassicChip::all, ClassicChip::unread, ClassicChip::people, ClassicChip::channels}) {
        auto *b = new QPushButton(classicChipText(chip), chipBox);
        b->setObjectName(QStringLiteral("classic-chip-") + classicChipText(chip));
        b->setCheckable(true);
        setButtonKind(b, ButtonKind::chip);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A click on a checkable button toggles it, so clicking the current chip would leave it
        // unchecked. setChip() always runs rebuildList(), which sets the checks again.
        connect(b, &QPushButton::clicked, this, [this, chip] { setChip(chip); });
        chipRow->addWidget(b);
        m_chips << b;
    }
    chipRow->addStretch(1);
    // Measured only after the chips are in the row, because the hint would be too small before.
    // Neither scroll bar takes up room in it.
    chipScroll->setFixedHeight(chipBox->sizeHint().height());
    col->addWidget(chipScroll);
    return top;
}

// value() gives null for an index outside the list.
QPushButton *ClassicSidebar::chipButton(ClassicChip chip) const { return m_chips.value(int(chip)); }

// Compares the exact label as shown, such as \"DMs\", and gives null when no row has it.
ClassicNavRow *ClassicSidebar::navRow(const QString &label) const
{
    for (ClassicNavRow *row : m_navRows)
        if (row->label() == label)
            return row;
    return nullptr;
}

// Does not return early for the chip already chosen, because the button's own toggle still has to
// be undone.
void ClassicSidebar::setChip(ClassicChip chip)
{
    m_chip = chip;
    rebuildList();
}

void ClassicSidebar::setArgs(ClassicSidebarArgs args)
{
    m_args = std::move(args);
    rebuild();
}

// The height of the window counts in placeTop(), so a resize can move the top part even when the
// width stays the same.
void ClassicSidebar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeTop();
}

// The top part stays fixed above the list only when the sidebar is wide, the window is at least
// 720 px high and the text is not large. Otherwise it scrolls with the list, which leaves the list
// more room. At 720 px it is pinned, at 719 px it is not.
void ClassicSidebar::placeTop()
{
    const QWidget *win = window();
    const int winHeight = win ? win->height() : height();
    const bool smallText = !classicLargeText();
    const bool pinned = m_args.wide && winHeight >= 720 && smallText;
    // Without a change nothing is touched, so that ordinary resizes do not take the filter field
    // and its neighbours out of their layout.
    if (pinned == m_pinned && m_top->parentWidget())
        return;
    m_pinned = pinned;
    if (pinned) {
        // Taken out of one layout before it goes into the other. insertWidget() also gives it the
        // parent that belongs to the new layout, and index 0 keeps it above the list in both.
        m_scrollLayout->removeWidget(m_top);
        m_column->insertWidget(0, m_top);
    } else {
        m_column->removeWidget(m_top);
        m_scrollLayout->insertWidget(0, m_top);
    }
}

// Brings everything in line with m_args. It makes no widgets itself, so calling it often is cheap
// apart from the list update at the end.
void ClassicSidebar::rebuild()
{
    if (m_args.wide)
        setFixedWidth(kWidth);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be lifted when
        // the sidebar stops being wide.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    static_cast<QHBoxLayout *>(m_header->layout())->setContentsMargins(20, m_args.wide ? 22 : 14, 8, 18);
    m_brand->setVisible(m_args.showBrand);
    // Shown twice below, on the Activity row and in the text of the unread chip, so the two always
    // agree.
    const qint64 total = classicUnreadTotal(m_args.channels);
    m_navRows[navHome]->set(0, m_args.homeSelected, m_args.onOpenHome);
    // This row opens no page: it picks the people chip and so filters the list below. That is also
    // why it is never marked as selected.
    m_navRows[navDms]->set(0, false, [this] { setChip(ClassicChip::people); });
    m_navRows[navActivity]->set(total, false, m_args.onOpenActivity);
    m_navRows[navSaved]->set(0, false, m_args.onOpenSaved);
    m_navRows[navPeople]->set(0, false, m_args.onOpenPeople);
    m_chips[int(ClassicChip::unread)]->setText(classicChipText(ClassicChip::unread, total));
    // Wide shows this search button and hides the one in the footer; otherwise it is the other way
    // round.
    m_searchButton->parentWidget()->setVisible(m_args.wide);

    // The footer.
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    ClassicAvatar *avatar = static_cast<AvatarButton *>(m_account)->avatar;
    avatar->setPhotoSource(m_args.api ? ApiPhotoSource::of(m_args.api) : nullptr);
    avatar->setPerson(me ? me->username() : QString(), me && m_args.onlineIds.contains(me->id()));
    m_footerName->setText(!me ? QStringLiteral("Your account") : me->shownName());
    m_footerUsername->setText(me ? QStringLiteral("@") + me->username() : QString());
    m_footerUsername->setVisible(bool(me));
    m_footerSearch->setVisible(!m_args.wide);

    // Needed here as well as on resize, since m_args.wide can change while the size stays the
    // same.
    placeTop();
    rebuildList();
}

void ClassicSidebar::rebuildList()
{
    // Sets every chip from m_chip, so one is checked whatever the click itself did to the buttons.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(i == int(m_chip));
    m_visible = classicVisible(m_args.channels, m_filter->text(), m_chip);

    // What shows is updated in place: a conversation's row stays the same row (its press, hover
    // and keys with it) while anything else in the list changes. Only what goes hands the keys on.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    // Remembered before anything is hidden, because hiding a widget moves the focus away. The
    // QPointer turns null should the widget be destroyed along the way.
    const bool hadFocus = focus && m_list->isAncestorOf(focus);
    m_loadingBar->setVisible(m_args.loading);
    // Only with conversations to keep on screen. An error with an empty list is told by the empty
    // state instead.
    m_strip->setVisible(m_args.error && !m_args.channels.isEmpty());

    ProfilePhotoSource *photos = m_args.api ? ApiPhotoSource::of(m_args.api) : nullptr;
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    const std::optional<QString> myName = me ? std::optional<QString>(me->username()) : std::nullopt;
    QHash<QString, ClassicConversationTile *> old;
    // All rows go into the map, the loop takes out those that are still visible, and the rest are
    // removed further down.
    for (ClassicConversationTile *tile : std::as_const(m_tiles))
        old.insert(tile->channel().id(), tile);
    m_tiles.clear();
    auto *itemCol = static_cast<QVBoxLayout *>(m_items->layout());
    // This takes out the section heads as well as the rows, so the loop can put everything back in
    // its new order.
    while (itemCol->count() > 0)
        delete itemCol->takeAt(0); // the layout item; the widget stays
    qsizetype channelCount = 0, directCount = 0;
    for (const Channel &c : m_visible)
        (c.isDm() ? directCount : channelCount) += 1;
    m_channelsHead.count->setText(QString::number(channelCount));
    m_directHead.count->setText(QString::number(directCount));
    bool channelsShown = false, directShown = false, prevChannel = false;
    for (int i = 0; i < m_visible.size(); ++i) {
        const Channel &c = m_visible[i];
        // Expects channels to come before direct messages in m_visible. For channels A and B
        // followed by direct messages C and D, the heads go before A (first item) and before C
        // (the first direct message after a channel). With only C and D the direct head goes first
        // and the other is left out.
        if (i == 0 || (c.isDm() && prevChannel)) {
            // The section header.
            Section &section = c.isDm() ? m_directHead : m_channelsHead;
            (c.isDm() ? directShown : channelsShown) = true;
            itemCol->addWidget(section.head);
        }
        prevChannel = !c.isDm();
        const bool online = c.peer() && m_args.onlineIds.contains(c.peer()->id());
        // While the home page is selected no row is marked, even if an id is still set.
        const bool selected = !m_args.homeSelected && m_args.selectedId && *m_args.selectedId == c.id();
        // take() also removes the row from the map, which is what saves it from the clean-up
        // below.
        ClassicConversationTile *tile = old.take(c.id());
        if (tile) {
            tile->setState(c, selected, online, myName);
        } else {
            tile = new ClassicConversationTile(c, {}, selected, online, true, myName, nullptr, m_items);
            connect(tile->surface(), &QAbstractButton::clicked, this, [this, tile] {
                // A copy, because the first callback may bring new arguments that change this row
                // before the second one runs. Both then get the same channel.
                const Channel channel = tile->channel();
                if (m_args.onOpenConversation)
                    m_args.onOpenConversation(channel);
                if (m_args.onOpened)
                    m_args.onOpened(channel);
            });
        }
        // Set for kept rows too, since the api they were made with may have been replaced.
        tile->setPhotoSource(photos);
        ConversationRowDrop::attach(tile)->setChannel(c);
        itemCol->addWidget(tile);
        tile->show();
        m_tiles << tile;
    }
    // A head that was not put back into the layout keeps its last position, so it has to be hidden
    // or it would lie over the rows.
    m_channelsHead.head->setVisible(channelsShown);
    m_directHead.head->setVisible(directShown);
    // The keys visit the rows in the order they stand, whenever each was made.
    QWidget *before = m_chips.last();
    // Walks the finished layout from the last chip on: the channels head's plus button, its rows,
    // then the direct head's button and its rows. For a row the stop is its surface, for a head
    // its tool button.
    for (int i = 0; i < itemCol->count(); ++i) {
        QWidget *item = itemCol->itemAt(i)->widget();
        QWidget *stop = qobject_cast<ClassicConversationTile *>(item)
                            ? static_cast<ClassicConversationTile *>(item)->surface()
                            : item->findChild<QToolButton *>();
        if (stop) {
            QWidget::setTabOrder(before, stop);
            before = stop;
        }
    }
    for (ClassicConversationTile *gone : std::as_const(old)) {
        gone->hide();
        // Deferred, because this may run inside the click of the very row that goes.
        gone->deleteLater();
    }
    m_items->setVisible(!m_visible.isEmpty());

    // The empty state, made anew only when another one shows.
    const QString emptyTitle = m_visible.isEmpty() ? emptyState().title : QString();
    // The title identifies the state. As long as it stays the same the box is kept, along with any
    // focus on its button. The second test makes sure that a box exists exactly when there is a
    // title.
    if (emptyTitle != m_emptyTitle || (m_emptyBox == nullptr) != emptyTitle.isEmpty()) {
        if (m_emptyBox) {
            m_emptyBox->hide();
            m_emptyBox->deleteLater();
            m_emptyBox = nullptr;
        }
        m_emptyAction = nullptr;
        m_emptyTitle = emptyTitle;
        if (!emptyTitle.isEmpty()) {
            m_emptyBox = makeEmpty();
            // Place 3 lies between the items and the closing stretch that the constructor added.
            static_cast<QVBoxLayout *>(m_list->layout())->insertWidget(3, m_emptyBox, 1);
        }
    }
    // Covers a focused row that left the list as well as a Retry or empty-state button that
    // vanished. isVisibleTo() asks about visibility within the list, so it still answers properly
    // while the sidebar itself is hidden.
    if (hadFocus && (!focus || !focus->isVisibleTo(m_list)))
        m_filter->setFocus(Qt::OtherFocusReason);
}

// The order of the tests decides what is told: loading, then an error, then the filter, then the
// chip. With the unread chip and a filter that matches nothing, the text is about the filter.
// rebuildList() compares the titles to notice a change, so each state needs a title of its own.
ClassicSidebar::EmptyState ClassicSidebar::emptyState()
{
    if (m_args.loading)
        return {ClassicIcon::home, QStringLiteral("Opening your conversations…"), {}, {}, {}};
    if (m_args.error && m_args.channels.isEmpty())
        return {RuvoGlyph::cloudOff, QStringLiteral("Couldn’t load conversations"),
                QStringLiteral("Your workspace may be temporarily offline."), QStringLiteral("Try again"),
                [this] { runIfSet(m_args.onRefresh); }};
    // A filter of nothing but spaces is not counted as a filter here.
    if (!m_filter->text().trimmed().isEmpty())
        return {ClassicIcon::searchOff, QStringLiteral("No conversations found"),
                QStringLiteral("Try another name, or clear the filter to see your conversations."),
                QStringLiteral("Clear filter"), [this] {
                    // The empty state and its button go; the field takes the keys again.
                    m_filter->clear();
                    m_filter->setFocus(Qt::OtherFocusReason);
                }};
    if (m_chip == ClassicChip::unread)
        return {ClassicIcon::doneAll, QStringLiteral("All caught up"),
                QStringLiteral("No unread conversations. A little room to focus."), QStringLiteral("View all"),
                [this] { setChip(ClassicChip::all); }};
    if (m_chip == ClassicChip::channels)
        return {ClassicIcon::tag, QStringLiteral("A place for every topic"),
                QStringLiteral("Create a channel to bring a conversation together."),
                QStringLiteral("Create a channel"), [this] { runIfSet(m_args.onCreateChannel); }};
    // Left for the chips all and people when no filter text is set.
    return {RuvoGlyph::chats, QStringLiteral("Start with a hello"),
            QStringLiteral("Find a teammate and start your first conversation."), QStringLiteral("New message"),
            [this] { runIfSet(m_args.onNewMessage); }};
}

// The box is a child of the list but not yet in its layout; rebuildList() inserts it. emptyState()
// is asked again here and gives the same state, as nothing has changed since the title was read.
QWidget *ClassicSidebar::makeEmpty()
{
    const EmptyState e = emptyState();
    // The loading state has neither text nor action, so it gets a single line and no button.
    if (m_args.loading) {
        auto *box = new QWidget(m_list);
        auto *l = new QVBoxLayout(box);
        l->addWidget(plainLabel(e.title, 13, 400, Token::inkMuted, box), 0, Qt::AlignCenter);
        return box;
    }

    class IconBox : public QWidget {
    public:
        IconBox(std::variant<ClassicIcon, RuvoGlyph> icon, QWidget *parent) : QWidget(parent), m_icon(icon)
        {
            setFixedSize(24, 24);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            const QColor ink = RuvoContext::of(this).ruvo().inkMuted;
            // The variant has two alternatives, so when it holds no glyph the std::get below
            // cannot fail.
            if (const auto *glyph = std::get_if<RuvoGlyph>(&m_icon))
                RuvoGlyphPainter(*glyph, ink).paint(p, QRectF(rect()));
            else
                paintClassicIcon(p, QRectF(rect()), std::get<ClassicIcon>(m_icon), ink);
        }
        std::variant<ClassicIcon, RuvoGlyph> m_icon;
    };

    auto *box = new QWidget(m_list);
    box->setObjectName(QStringLiteral("classic-empty"));
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(20, 32, 20, 20);
    l->setSpacing(8);
    // One part of the spare height goes above and two go below: of 300 px, 100 lie over the icon
    // and 200 under the button.
    l->addStretch(1);
    l->addWidget(new IconBox(e.icon, box), 0, Qt::AlignHCenter);
    auto *title = plainLabel(e.title, 16, 600, Token::ink, box);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    l->addWidget(title);
    auto *text = plainLabel(e.text, 13, 400, Token::inkMuted, box);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    l->addWidget(text);
    auto *button = new QPushButton(e.button, box);
    button->setObjectName(QStringLiteral("classic-empty-action"));
    m_emptyAction = button;
    setButtonKind(button, ButtonKind::text);
    // The action is copied into the handler because e ends with this method. It is called without
    // a check, as every state other than loading supplies one.
    connect(button, &QPushButton::clicked, this, [action = e.action] { action(); });
    l->addWidget(button, 0, Qt::AlignHCenter);
    l->addStretch(2);
    return box;
}

void ClassicSidebar::openMenu(QWidget *anchor)
{
    auto *menu = new PopupMenu;
    menu->addItem(QStringLiteral("Create a channel"), QStringLiteral("create"));
    menu->addItem(QStringLiteral("Getting started"), QStringLiteral("guide"));
    menu->addItem(QStringLiteral("Refresh conversations"), QStringLiteral("refresh"));
    menu->addItem(QStringLiteral("Sign out"), QStringLiteral("signOut"));
    if (!menu->openBelow(anchor))
        return; // the menu closed itself
    // The choices are the second strings given to addItem() above, so both places must change
    // together. A choice that matches none does nothing.
    onMenuChoice(menu, Guard(this), [this](const QString &choice) {
        if (choice == QLatin1String("create"))
            runIfSet(m_args.onCreateChannel);
        else if (choice == QLatin1String("guide"))
            runIfSet(m_args.onOpenGuide);
        else if (choice == QLatin1String("refresh"))
            runIfSet(m_args.onRefresh);
        else if (choice == QLatin1String("signOut"))
            runIfSet(m_args.onSignOut);
    });
}

// Escape is consumed only when there is text to clear. On an empty field it passes on, so that the
// surrounding window can still act on it.
bool ClassicSidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_filter && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
        m_filter->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Draws nothing, as the ground comes from the SidebarGround that fills this widget.
void ClassicSidebar::paintEvent(QPaintEvent *) {}

QList<ClassicConversationTile *> ClassicSidebar::tiles() const { return m_tiles; }

// Looks only among the rows now listed: a conversation hidden by the filter or the chip gives
// null.
ClassicConversationTile *ClassicSidebar::tileFor(const QString &id) const
{
    for (ClassicConversationTile *t : tiles())
        if (t->channel().id() == id)
            return t;
    return nullptr;
}

} // namespace ruvo
