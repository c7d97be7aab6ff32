// Renders the standard controls, surfaces and the brand mark in each token set to PNG files in
// the build folder (theme-gallery/), so the three looks can be compared side by side.

#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "theme_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::FixedHost;

namespace {

// A plain icon for the gallery's icon buttons (the product's icon set is drawn elsewhere).
QIcon dotsIcon(const QColor &c)
{
    // The pixmap holds 36 device pixels at a ratio of 2, so the painter works in an 18 by 18
    // logical square. The ratio must be set before the painter opens, because the coordinates
    // below count on it.
    QPixmap px(36, 36);
    px.setDevicePixelRatio(2);
    // A new QPixmap has undefined contents, so it is cleared before the dots go on.
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Centres land at x = 3.5, 9 and 14.5 with y = 9, which leaves 3.5 on either side and puts the
    // middle dot at the exact centre of the 18 unit square.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(3.5 + i * 5.5, 9), 1.6, 1.6);
    return QIcon(px);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    setTextRole(l, TextRole::label, Token::inkMuted);
    return l;
}

// Lays the items out left to right in a new container and takes them over: each one is reparented
// to the container, whatever parent it had, so callers can pass widgets built without one.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> items, int spacing = 8)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *i : items) {
        i->setParent(w);
        h->addWidget(i, 0, Qt::AlignVCenter);
    }
    // The trailing stretch takes the spare width, so the items keep their own size and stay packed
    // to the left when the column is wider.
    h->addStretch(1);
    return w;
}

// The button has no parent yet. The caller must hand it to row() or add it to a widget's layout,
// which then owns it.
QPushButton *button(const QString &text, ButtonKind kind, bool enabled = true)
{
    auto *b = new QPushButton(text);
    setButtonKind(b, kind);
    b->setEnabled(enabled);
    return b;
}

QWidget *segmented()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // With no gap the three buttons touch and read as one control.
    h->setSpacing(0);
    const QStringList names{QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")};
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QPushButton(names[i], w);
        b->setCheckable(true);
        b->setChecked(i == 1);
        setButtonKind(b, ButtonKind::segment);
        // The position follows from the index: 0 is first, 2 (size 3 minus 1) is last, and 1 falls
        // through to middle. That middle one, Week, is also the one checked above.
        setSegmentPosition(b, i == 0                  ? SegmentPosition::first
                              : i == names.size() - 1 ? SegmentPosition::last
                                                      : SegmentPosition::middle);
        h->addWidget(b);
    }
    return w;
}

// A chip is a button() with a checked state. Making it checkable has to come first, since Qt
// ignores setChecked on a button that is not checkable.
QPushButton *chip(const QString &text, bool selected, bool enabled = true)
{
    auto *b = button(text, ButtonKind::chip, enabled);
    b->setCheckable(true);
    b->setChecked(selected);
    return b;
}

// Tristate is turned on just for the partly checked sample, so the other boxes keep their two
// states. The switch look is applied to an ordinary QCheckBox, so a switch takes its state and
// enabled flag the same way a box does.
QCheckBox *check(const QString &text, Qt::CheckState state, bool enabled = true, bool asSwitch = false)
{
    auto *c = new QCheckBox(text);
    c->setTristate(state == Qt::PartiallyChecked);
    c->setCheckState(state);
    c->setEnabled(enabled);
    if (asSwitch)
        setSwitchLook(c);
    return c;
}

// Wraps content in a frame drawn as the given surface and takes ownership of it. The frame itself
// comes back without a parent. Its margins are a default that a caller may replace through
// layout(), as the tooltip in gallery() does.
QFrame *surface(Surface kind, QWidget *content)
{
    auto *f = new QFrame;
    setSurface(f, kind);
    auto *l = new QVBoxLayout(f);
    l->setContentsMargins(12, 8, 12, 8);
    content->setParent(f);
    l->addWidget(content);
    return f;
}

QWidget *snackBar()
{
    auto *content = new QWidget;
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(4, 0, 0, 0);
    auto *text = new QLabel(QStringLiteral("Message deleted"), content);
    setTextRole(text, TextRole::preview);
    h->addWidget(text);
    h->addSpacing(24);
    // The layout already belongs to content, so adding the parentless button also makes content
    // its owner.
    h->addWidget(button(QStringLiteral("Undo"), ButtonKind::text));
    return surface(Surface::snackBar, content);
}

QWidget *dialogSurface()
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(8, 8, 8, 8);
    auto *title = new QLabel(QStringLiteral("Leave #design?"), content);
    setTextRole(title, TextRole::paneTitle);
    auto *body = new QLabel(QStringLiteral("You can join again from the channel list."), content);
    setTextRole(body, TextRole::body, Token::inkMuted);
    v->addWidget(title);
    v->addWidget(body);
    v->addSpacing(8);
    // content owns the container that row() builds, and that container owns the two buttons, so
    // the whole dialog goes away with the frame returned below.
    v->addWidget(row(content, {button(QStringLiteral("Cancel"), ButtonKind::outlined),
                               button(QStringLiteral("Leave"), ButtonKind::filled)}));
    return surface(Surface::dialog, content);
}

QWidget *card()
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(4, 4, 4, 4);
    auto *t = new QLabel(QStringLiteral("Quarterly review"), content);
    setTextRole(t, TextRole::rowTitle);
    auto *m = new QLabel(QStringLiteral("Tue 14:00 · 6 people"), content);
    setTextRole(m, TextRole::meta, Token::inkMuted);
    v->addWidget(t);
    v->addWidget(m);
    return surface(Surface::card, content);
}

// Pictures a menu without opening it: the menu is built, sized and grabbed into a pixmap, and a
// plain label carries the result. A real popup would be a window of its own and would not appear
// in the grab of the host. The menu stays alive, hidden, as a child of host.
QLabel *menuPicture(QWidget *host)
{
    auto *menu = new QMenu(host);
    menu->addAction(QStringLiteral("Reply in thread"));
    // QMenu shows the text after the tab in the shortcut column. No real shortcut is registered.
    QAction *copy = menu->addAction(QStringLiteral("Copy link\tCtrl+L"));
    auto *pin = menu->addAction(QStringLiteral("Pin to channel"));
    pin->setCheckable(true);
    pin->setChecked(true);
    menu->addSeparator();
    menu->addMenu(QStringLiteral("Remind me"));
    menu->addAction(QStringLiteral("Delete"))->setEnabled(false);
    // A menu that has never been shown has not been styled or sized, so both steps are forced
    // here. They come after the last action is added, because the size depends on the full list.
    menu->ensurePolished();
    menu->adjustSize();
    // Draws one row as highlighted, with no mouse or keyboard involved.
    menu->setActiveAction(copy);
    auto *label = new QLabel;
    label->setPixmap(menu->grab());
    return label;
}

// Lines up ten marks: RuvoMark in four states at size 40, the lit one again at three sizes, and
// RuvoBrandMark in three states. The brand mark is given its colour by the caller, here the set's
// ink.
QWidget *marks(const RuvoTokens &t)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    for (SlotState s : {SlotState::off, SlotState::dark, SlotState::lit, SlotState::ember})
        h->addWidget(new RuvoMark(40, s, w), 0, Qt::AlignVCenter);
    for (qreal size : {24.0, 32.0, 48.0})
        h->addWidget(new RuvoMark(size, SlotState::lit, w), 0, Qt::AlignVCenter);
    for (SlotState s : {SlotState::off, SlotState::lit, SlotState::ember}) {
        auto *m = new RuvoBrandMark(34, t.ink, w);
        m->setSlotState(s);
        h->addWidget(m, 0, Qt::AlignVCenter);
    }
    h->addStretch(1);
    return w;
}

// Shows controls inside a RuvoDeskScope, nested as frame, scope, then inner. The sample widgets go
// under inner, so they sit within the scope and can be compared with the same kinds of control
// elsewhere on the page.
QWidget *deskPanel(const RuvoTokens &t)
{
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    auto *scope = new RuvoDeskScope(frame);
    auto *inner = new QWidget(scope);
    inner->setAutoFillBackground(true); // the desk's canvas
    scope->setChild(inner);
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(14, 12, 14, 12);
    // The mark takes an explicit colour, so the desk's own ink is passed here, where marks()
    // passes the ordinary ink.
    auto *mark = new RuvoBrandMark(20, t.deskInk, inner);
    mark->setSlotState(SlotState::lit);
    auto *name = new QLabel(QStringLiteral("Northwind"), inner);
    setTextRole(name, TextRole::paneTitle);
    v->addWidget(row(inner, {mark, name}));
    auto *search = new QLineEdit(inner);
    search->setPlaceholderText(QStringLiteral("Search…"));
    v->addWidget(search);
    // Deduction turns each literal into a const char pointer, so the three pairs have one type
    // although the strings differ in length.
    for (auto [text, selected] :
         {std::pair{"# general", false}, std::pair{"# design", true}, std::pair{"# launch", false}}) {
        auto *tile = new SoftPress(inner);
        tile->setChild(new QLabel(QString::fromUtf8(text)));
        tile->setSelected(selected);
        // layout() is used without a null check, so the tile must have its layout by this point.
        tile->layout()->setContentsMargins(10, 6, 10, 6);
        v->addWidget(tile);
    }
    auto *muted = new QLabel(QStringLiteral("3 people online"), inner);
    setTextRole(muted, TextRole::meta, Token::inkMuted);
    v->addWidget(muted);
    v->addWidget(row(inner, {button(QStringLiteral("New"), ButtonKind::filled),
                             button(QStringLiteral("Invite"), ButtonKind::outlined)}));
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(scope);
    // A fixed width keeps the panel a narrow side column; the other two grid columns share
    // whatever the window adds.
    frame->setFixedWidth(240);
    return frame;
}

// Builds the page as three columns in one grid row: controls and marks, surfaces, and the desk
// panel. The tokens are needed just where a colour is passed by hand, as for the icons and brand
// marks. The other samples name a role, a kind or nothing.
QWidget *gallery(const RuvoTokens &tokens, QWidget *host)
{
    auto *page = new QWidget(host);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 24);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    auto add = [&](QLayout *col, QWidget *w) { col->addWidget(w); };

    auto *title = new QLabel(QStringLiteral("Ruvo design system"), page);
    setTextRole(title, TextRole::screenTitle);
    add(left, title);
    auto *intro = new QLabel(QStringLiteral("Buttons, fields, toggles and surfaces drawn from one token set."), page);
    setTextRole(intro, TextRole::body, Token::inkMuted);
    add(left, intro);

    add(left, heading(QStringLiteral("BUTTONS"), page));
    auto *pressed = button(QStringLiteral("Pressed"), ButtonKind::filled);
    // Holds the button in its pressed look for the picture, with no click sent.
    pressed->setDown(true);
    add(left, row(page, {button(QStringLiteral("Send"), ButtonKind::filled), pressed,
                         button(QStringLiteral("Cancel"), ButtonKind::outlined),
                         button(QStringLiteral("Learn more"), ButtonKind::text),
                         button(QStringLiteral("Disabled"), ButtonKind::filled, false),
                         button(QStringLiteral("Disabled"), ButtonKind::outlined, false)}));
    auto *iconA = new QToolButton;
    iconA->setIcon(dotsIcon(tokens.inkMuted));
    auto *iconB = new QToolButton;
    iconB->setIcon(dotsIcon(tokens.ink));
    // Qt styles read this attribute as the pointer being over the widget, so the hover look can be
    // pictured without moving a mouse. The Hovered button below uses the same means.
    iconB->setAttribute(Qt::WA_UnderMouse);
    auto *iconC = new QToolButton;
    iconC->setIcon(dotsIcon(tokens.inkFaint));
    iconC->setEnabled(false);
    auto *hovered = button(QStringLiteral("Hovered"), ButtonKind::outlined);
    hovered->setAttribute(Qt::WA_UnderMouse);
    add(left, row(page, {iconA, iconB, iconC, hovered, segmented()}));
    add(left, row(page,
                  {chip(QStringLiteral("All"), true), chip(QStringLiteral("Unread"), false),
                   chip(QStringLiteral("Mentions"), false), chip(QStringLiteral("Archived"), false, false)},
                  6));

    add(left, heading(QStringLiteral("FIELDS"), page));
    auto *empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Search people"));
    auto *focused = new QLineEdit(QStringLiteral("Focused field"));
    // renderEachSet() finds the field by this name to give it focus, so the two strings must stay
    // the same.
    focused->setObjectName(QStringLiteral("focusedField"));
    auto *error = new QLineEdit(QStringLiteral("not-an-address"));
    setFieldError(error, true);
    auto *disabled = new QLineEdit(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    add(left, row(page, {empty, focused}));
    add(left, row(page, {error, disabled}));
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Everyone"), QStringLiteral("Admins only")});
    auto *spin = new QSpinBox;
    spin->setValue(12);
    auto *area = new QPlainTextEdit;
    area->setPlaceholderText(QStringLiteral("Write a message…"));
    area->setFixedSize(200, 56);
    add(left, row(page, {combo, spin, area}));

    add(left, heading(QStringLiteral("TOGGLES"), page));
    add(left,
        row(page,
            {check(QStringLiteral("Email"), Qt::Unchecked), check(QStringLiteral("Desktop"), Qt::Checked),
             check(QStringLiteral("Some"), Qt::PartiallyChecked), check(QStringLiteral("Off"), Qt::Checked, false)},
            14));
    // Radio buttons exclude each other when they share a parent. row() puts both in one container,
    // which makes them a pair.
    auto *r1 = new QRadioButton(QStringLiteral("Light"));
    auto *r2 = new QRadioButton(QStringLiteral("Dark"));
    r2->setChecked(true);
    add(left, row(page,
                  {r1, r2, check(QStringLiteral("Quiet hours"), Qt::Checked, true, true),
                   check(QStringLiteral("Sounds"), Qt::Unchecked, true, true)},
                  14));
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setValue(60);
    slider->setFixedWidth(180);
    auto *progress = new QProgressBar;
    progress->setValue(40);
    progress->setTextVisible(false);
    progress->setFixedWidth(180);
    add(left, row(page, {slider, progress}, 20));

    add(left, heading(QStringLiteral("BRAND"), page));
    add(left, marks(tokens));
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    add(right, heading(QStringLiteral("SURFACES"), page));
    add(right, card());
    add(right, snackBar());
    auto *tipText = new QLabel(QStringLiteral("Mark as read"));
    setTextRole(tipText, TextRole::meta);
    auto *tip = surface(Surface::tooltip, tipText);
    // Replaces the 12 and 8 margins from surface() with tighter ones for the tooltip.
    tip->layout()->setContentsMargins(8, 4, 8, 4);
    add(right, row(page, {tip}));
    add(right, row(page, {menuPicture(page)}));
    add(right, dialogSurface());
    auto *list = new QListWidget;
    list->addItems({QStringLiteral("Ana Souza"), QStringLiteral("Ben Ito"), QStringLiteral("Chen Wei")});
    list->setCurrentRow(1);
    list->setFixedHeight(100);
    add(right, list);
    right->addStretch(1);

    auto *desk = new QVBoxLayout;
    desk->addWidget(heading(QStringLiteral("ON THE DESK"), page));
    desk->addWidget(deskPanel(tokens));
    desk->addStretch(1);

    // The columns were filled while they had no parent. Joining the grid gives page ownership of
    // the layouts and of widgets still without a parent, such as the card and the list.
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->addLayout(desk, 0, 2);
    return page;
}

} // namespace

// Q_OBJECT is used in a .cpp here, so the generated .moc has to be included at the end, after the
// class is complete.
class TestThemeGallery : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of the data rows, so the style is in place before the first widget is
    // created.
    void initTestCase() { installRuvoStyle(); }

    // Each row's tag becomes the name of its PNG, so tags must be unique and valid in a file name.
    void renderEachSet_data()
    {
        QTest::addColumn<RuvoTokens>("tokens");
        QTest::addColumn<bool>("phone");
        QTest::newRow("clear-desk-light") << RuvoTokens::clearDeskLight() << false;
        QTest::newRow("clear-desk-dark") << RuvoTokens::clearDeskDark() << false;
        QTest::newRow("classic") << RuvoTokens::classic() << false;
        // Repeats the dark set with the phone type set, so this picture differs from
        // clear-desk-dark in its type alone.
        QTest::newRow("clear-desk-dark-phone-type") << RuvoTokens::clearDeskDark() << true;
    }
    // Builds the page in a themed host, shows it, focuses one field, then grabs and saves the
    // picture. The host is on the stack and owns the page, so each row starts with fresh widgets.
    void renderEachSet()
    {
        QFETCH(RuvoTokens, tokens);
        QFETCH(bool, phone);
        FixedHost host(ruvoTheme(tokens, phone ? RuvoType::phoneSet() : RuvoType::desktopSet()));
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *page = gallery(tokens, &host);
        layout->addWidget(page);
        // expandedTo takes the larger value in each direction: a hint of 1200 by 650 would give
        // 1200 by 700. The page is never squeezed below its hint.
        host.resize(host.sizeHint().expandedTo(QSize(1100, 700)));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // A widget reports focus only while its window is active, so activation comes before
        // setFocus. Both can take effect late, which is why the check below retries.
        QApplication::setActiveWindow(&host);
        auto *focused = host.findChild<QLineEdit *>(QStringLiteral("focusedField"));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());

        // Grabbed after the focus check, so the focused field is pictured in that state.
        const QImage img = host.grab().toImage();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../theme-gallery");
        QVERIFY(QDir().mkpath(dir));
        const QString file =
            dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png");
        // Saved before the colour check, so the picture is there to look at even when that check
        // fails. The pixel tested lies in the page's empty margin, which is 24 wide and 20 high at
        // the top left.
        QVERIFY(img.save(file));
        // The page is painted in the set's canvas.
        QCOMPARE(img.pixelColor(4, 4), tokens.canvas);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestThemeGallery)
#include "tst_theme_gallery.moc"
