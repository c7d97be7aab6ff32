/*
 * Checks the theme from its values to the pixels drawn with it. One group compares metrics and
 * colours of theme objects built from token and type sets; another puts real widgets under a
 * fixed-theme host, renders them off screen or through the style, and samples pixels. The rest
 * covers behaviour: Enter on buttons, focus rings, tooltips, combo lists, and how a theme reaches
 * widgets when the host changes or a tree is moved under it. The style is installed once for the
 * application before the first test, and the widget tests depend on it.
 */
#include "kit/theme/color_scheme.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/scope.h"
#include "theme_host.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::FixedHost;

namespace {

// A button drawn by its screen, as the calendar's entries and the call's controls are.
class Pressable : public QAbstractButton {
public:
    explicit Pressable(QWidget *parent) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    // The base class leaves this pure virtual, so it has to be defined; nothing is drawn because
    // only key presses matter to the test.
    void paintEvent(QPaintEvent *) override {}
};

// Counts theme-change events and remembers the tokens it saw then.
class Listener : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;
    QColor canvasSeen;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == RuvoThemeChangeEvent::eventType()) {
            ++changes;
            // Read while the event is being handled, so a host that sent the event before updating
            // its theme would be caught by the old colour.
            canvasSeen = RuvoContext::of(this).ruvo().canvas;
        }
        // Still passed on, so counting does not take the event away from the base class.
        return QWidget::event(e);
    }
};

QImage render(QWidget *w)
{
    // Polishing comes first because it may set the font and style data from which the size hint is
    // worked out; the image is then exactly the size the widget asks for.
    w->ensurePolished();
    w->resize(w->sizeHint());
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img);
    return img;
}

// Paints a line edit's frame in a given state straight through the style.
QImage paintField(QLineEdit *edit, bool focused)
{
    QStyleOptionFrame opt;
    // Takes palette and state from the widget; the rectangle is then replaced, so the size of the
    // edit itself does not matter.
    opt.initFrom(edit);
    opt.rect = QRect(0, 0, 120, 32);
    opt.lineWidth = 1;
    // The edit is never shown and so has no real focus; setting the flag by hand lets the style
    // draw the focused frame without a window.
    if (focused)
        opt.state |= QStyle::State_HasFocus;
    QImage img(120, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    edit->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, edit);
    return img;
}

// Compares each channel on its own and ignores alpha: with a tolerance of 3, reds of 100 and 103
// are close and 100 and 104 are not, whatever green and blue do.
bool close(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor over(QColor base, QColor top)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(base.redF() * (1 - a) + top.redF() * a, base.greenF() * (1 - a) + top.greenF() * a,
                            base.blueF() * (1 - a) + top.blueF() * a);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests. Without it the widgets would get Qt's own style, with other
    // sizes, rings and colours.
    void initTestCase() { installRuvoStyle(); }

    void buttonMetricsFollowTheTypeSet()
    {
        const RuvoThemePtr desk = ruvoTheme(RuvoTokens::clearDeskLight());
        // The same colours as the desk theme with another type set, so every difference checked
        // below comes from the type set alone.
        const RuvoThemePtr phone = ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet());
        QCOMPARE(desk->outlinedButton.minimumSize, QSizeF(32, 32));
        QCOMPARE(desk->outlinedButton.paddingH, 12.0);
        QCOMPARE(desk->outlinedButton.radius, 8.0);
        QCOMPARE(phone->outlinedButton.minimumSize, QSizeF(44, 44));
        QCOMPARE(phone->outlinedButton.paddingH, 16.0);
        QCOMPARE(phone->outlinedButton.radius, 12.0);
        QCOMPARE(desk->iconButton.radius, 6.0);
        QCOMPARE(phone->iconButton.radius, 12.0);
        QCOMPARE(desk->iconButton.minimumSize, QSizeF(28, 28));
        QCOMPARE(phone->iconButton.minimumSize, QSizeF(44, 44));
        QCOMPARE(desk->segmentedButton.selectedText.weight, 600);
        QCOMPARE(desk->segmentedButton.text.weight, 500);
        QVERIFY(!desk->segmentedButton.text.wght && !desk->segmentedButton.selectedText.wght);
    }

    // A text or outlined button given a colour of its own (Revoke, End access) draws its label in
    // it while enabled, and in the disabled colour when not.
    void buttonsWearTheirOwnTextColour()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        const RuvoTokens &t = RuvoContext::of(&host).ruvo();
        // True as soon as one pixel is within 6 of the colour in each channel. One is enough,
        // because the insides of the letter strokes carry the full colour while their edges are
        // blended.
        const auto wears = [](QWidget *w, QColor c) {
            const QImage img = w->grab().toImage();
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor p = img.pixelColor(x, y);
                    if (std::abs(p.red() - c.red()) <= 6 && std::abs(p.green() - c.green()) <= 6
                        && std::abs(p.blue() - c.blue()) <= 6)
                        return true;
                }
            return false;
        };
        for (const ButtonKind kind : {ButtonKind::text, ButtonKind::outlined}) {
            auto *revoke = new QPushButton(QStringLiteral("Revoke"), &host);
            setButtonKind(revoke, kind);
            setTextColour(revoke, Token::danger);
            revoke->resize(revoke->sizeHint());
            QVERIFY(wears(revoke, t.danger));
            revoke->setEnabled(false);
            // The same search must now fail, so the disabled label has to be clearly apart from
            // the danger colour, not just a little paler.
            QVERIFY(!wears(revoke, t.danger));
        }
    }

    // The real widgets get those sizes from the application style.
    void widgetsTakeTheMinimumSizes()
    {
        FixedHost desk(ruvoTheme(RuvoTokens::clearDeskLight()));
        FixedHost phone(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        // The numbers are the smallest button side and the icon button side: 32 and 28 for the
        // desk set, 44 and 44 for the phone set.
        for (auto [host, button, icon] : {std::tuple{&desk, 32, 28}, std::tuple{&phone, 44, 44}}) {
            auto *ok = new QPushButton(QStringLiteral("OK"), host);
            auto *tool = new QToolButton(host);
            ok->ensurePolished();
            tool->ensurePolished();
            // Only a lower bound for the width, since the label and its padding may need more; the
            // height must be exactly the minimum.
            QVERIFY(ok->sizeHint().width() >= button);
            QCOMPARE(ok->sizeHint().height(), button);
            QCOMPARE(tool->sizeHint(), QSize(icon, icon));
        }
        auto *wide = new QPushButton(QStringLiteral("A much longer label"), &desk);
        wide->ensurePolished();
        // The label plus 12 pixels each side (Qt rounds the text's extent up by a pixel).
        const int text = QFontMetrics(wide->font()).horizontalAdvance(wide->text());
        QVERIFY(wide->sizeHint().width() >= text + 24 && wide->sizeHint().width() <= text + 25);
    }

    void filledButtonStates()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        // No label, so that the middle pixel shows the fill and not a letter.
        auto *button = new QPushButton(QString(), &host);
        setButtonKind(button, ButtonKind::filled);
        button->setDisabled(true);
        QImage img = render(button);
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2), t.fillSubtle);
        button->setEnabled(true);
        img = render(button);
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2), t.accent);
        // Gives the pressed look without a mouse event and without a click.
        button->setDown(true);
        img = render(button);
        // The expected colour is worked out from the theme's own overlay laid over the accent; the
        // next check pins the strength of that overlay to 0.12.
        QVERIFY(close(img.pixelColor(img.width() / 2, img.height() / 2),
                      over(t.accent, host.theme()->filledButton.overlayPressed)));
        QVERIFY(qAbs(host.theme()->filledButton.overlayPressed.alphaF() - 0.12) < 0.001);
    }

    // Reached by Tab, a filled button shows a ring in its text colour inside the emphasis ring,
    // which in the light sets has the fill's colour; focus that did not come from the keyboard
    // shows none.
    void filledButtonFocusRing_data()
    {
        QTest::addColumn<int>("set");
        QTest::newRow("light") << 0;
        QTest::newRow("dark") << 1;
        QTest::newRow("classic") << 2;
    }
    void filledButtonFocusRing()
    {
        QFETCH(int, set);
        // The row carries a number and the set is chosen here; anything other than 0 or 1 means
        // classic.
        const RuvoTokens &t = set == 0   ? RuvoTokens::clearDeskLight()
                              : set == 1 ? RuvoTokens::clearDeskDark()
                                         : RuvoTokens::classic();
        FixedHost host(ruvoTheme(t));
        auto *edit = new QLineEdit(&host);
        auto *button = new QPushButton(QStringLiteral("Continue"), &host);
        setButtonKind(button, ButtonKind::filled);
        auto *col = new QVBoxLayout(&host);
        col->addWidget(edit);
        col->addWidget(button);
        host.show();
        // Tab only moves the focus in an active window, so being exposed is not enough.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        edit->setFocus();
        // Taken while the edit holds the focus, as the ground for comparison.
        const QImage unfocused = button->grab().toImage();
        // A move by Tab makes Qt set the keyboard-focus attribute on the window, which a plain
        // setFocus() does not.
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QVERIFY(focused != unfocused);
        const int y = focused.height() / 2;
        // The ring covers the pixels 3 to 5 in from the edge.
        for (int x : {3, 4})
            QVERIFY2(close(focused.pixelColor(x, y), t.onAccent, 8), qPrintable(focused.pixelColor(x, y).name()));
        // A much wider tolerance turned round: at least one channel must be more than 60 away, so
        // the pixel is plainly not ring-coloured before the focus arrives.
        QVERIFY(!close(unfocused.pixelColor(4, y), t.onAccent, 60));

        // The button keeps its focus and only the mark of how it came is cleared, which stands for
        // a focus given by a click.
        host.setAttribute(Qt::WA_KeyboardFocusChange, false);
        const QImage clicked = button->grab().toImage();
        // Pixel 4 lies on the ring and pixel 12 well inside it; with no ring both show the same
        // fill.
        QVERIFY(close(clicked.pixelColor(4, y), clicked.pixelColor(12, y)));
    }

    // Enter presses the focused push or tool button once, as Space does; a held key, a key with Ctrl, or a
    // dialog's own default candidate (which presses itself) never press it twice.
    void enterPressesTheFocusedButton()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *button = new QPushButton(QStringLiteral("Use another account"), &host);
        // With auto-default on, QPushButton clicks itself on Enter. Turning it off leaves the
        // press to the code under test.
        button->setAutoDefault(false);
        (new QVBoxLayout(&host))->addWidget(button);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicks, 1);
        // The keypad's Enter is another key code and carries a modifier, so it has to be let
        // through although Ctrl is not.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(clicks, 2);
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        // Only the press, with no release, as for a key held down. From here the count goes 2, 3,
        // 3: Ctrl added nothing, the press adds one, and the repeat below adds none.
        QTest::keyEvent(QTest::KeyAction::Press, button, Qt::Key_Return, Qt::NoModifier);
        // The last argument marks the event as an auto-repeat.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button, &repeat);
        QCOMPARE(clicks, 3);

        // Now the button handles Enter by itself as well; a count of 4 and not 5 shows that the
        // two do not add up.
        button->setAutoDefault(true);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicks, 4);

        auto *tool = new QToolButton(&host);
        tool->setFocusPolicy(Qt::StrongFocus);
        connect(tool, &QToolButton::clicked, [&clicks] { ++clicks; });
        // The host is already on screen, and a child added after that stays hidden until it is
        // shown.
        tool->show();
        tool->setFocus();
        QTest::keyClick(tool, Qt::Key_Return);
        QCOMPARE(clicks, 5);

        // A screen's own button (a calendar entry, a call control) too; a check box keeps its state.
        auto *own = new Pressable(&host);
        connect(own, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        own->show();
        own->setFocus();
        QTest::keyClick(own, Qt::Key_Return);
        QCOMPARE(clicks, 6);
        auto *box = new QCheckBox(QStringLiteral("Remember"), &host);
        box->show();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        // Enter must not act as Space does on a check box: it is left unticked.
        QVERIFY(!box->isChecked());
    }

    // A scrolling pane reached by Tab shows a ring above what it holds; one clicked into, none.
    void scrollAreaShowsItsRingOnKeyboardFocus()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *before = new QPushButton(QStringLiteral("Before"), &host);
        auto *area = new QScrollArea(&host);
        // Made without a parent; the scroll area takes ownership in setWidget().
        auto *content = new QLabel(QStringLiteral("Long text"));
        // Taller than the 200-pixel host, so the pane really has something to scroll.
        content->setMinimumSize(200, 600);
        area->setWidget(content);
        auto *col = new QVBoxLayout(&host);
        col->addWidget(before);
        col->addWidget(area);
        host.resize(240, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(area->hasFocus());
        // Found by its object name, so renaming the ring widget breaks this lookup.
        auto *ring = area->findChild<QWidget *>(QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        // It covers the whole area, frame and scroll bars included, and not just the viewport.
        QCOMPARE(ring->geometry(), area->rect());
        const QImage shot = area->grab().toImage();
        const int y = shot.height() / 2;
        // One pixel in from the left edge at half height, with a wide tolerance as the line may be
        // blended with what lies beneath.
        QVERIFY2(close(shot.pixelColor(1, y), RuvoTokens::clearDeskLight().emphasis, 40),
                 qPrintable(shot.pixelColor(1, y).name()));

        QTest::keyClick(area, Qt::Key_Backtab);
        QVERIFY(before->hasFocus());
        QVERIFY(!ring->isVisible());
        // The earlier Tab set this attribute on the window and it stays set, so it is cleared
        // before the focus is given for a mouse reason.
        host.setAttribute(Qt::WA_KeyboardFocusChange, false);
        area->setFocus(Qt::MouseFocusReason);
        QVERIFY(!ring->isVisible());
    }

    void fieldOutlines_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<Token>("colour");
        QTest::addColumn<int>("width");
        // The two flags act apart: the error alone turns the outline to danger, and the focus
        // alone makes it 2 pixels wide, so the last row has both.
        QTest::newRow("normal") << false << false << Token::inkFaint << 1;
        QTest::newRow("focused") << false << true << Token::emphasis << 2;
        QTest::newRow("error") << true << false << Token::danger << 1;
        QTest::newRow("error and focus") << true << true << Token::danger << 2;
    }
    void fieldOutlines()
    {
        QFETCH(bool, error);
        QFETCH(bool, focused);
        QFETCH(Token, colour);
        QFETCH(int, width);
        const RuvoTokens &t = RuvoTokens::clearDeskDark();
        FixedHost host(ruvoTheme(t));
        auto *edit = new QLineEdit(&host);
        setFieldError(edit, error);
        const QImage img = paintField(edit, focused);
        // Half height keeps clear of the rounded corners; the samples below run inwards from the
        // left edge.
        const int y = img.height() / 2;
        QVERIFY(close(img.pixelColor(0, y), t.colour(colour), 8));
        // The second pixel is the outline only when it is 2 pixels wide; then comes the fill.
        QCOMPARE(close(img.pixelColor(1, y), t.colour(colour), 8), width == 2);
        // One pixel is skipped after the outline, as it may be blended: a width of 1 samples x =
        // 2, a width of 2 samples x = 3.
        QVERIFY(close(img.pixelColor(width + 1, y), t.surface));
    }

    void tooltipWaitsHalfASecond()
    {
        QLabel label;
        QCOMPARE(label.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &label), 500);
    }

    // A real tooltip over a widget of a dark window: raised panel, light text, room for its shadow.
    void tooltipFollowsItsWidget()
    {
        const RuvoTokens &t = RuvoTokens::clearDeskDark();
        FixedHost host(ruvoTheme(t));
        auto *target = new QPushButton(QStringLiteral("Hover me"), &host);
        host.resize(200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QToolTip::showText(target->mapToGlobal(QPoint(4, 4)), QStringLiteral("Mark as read"), target);
        // Qt keeps its tooltip widget private, so it is looked up among the top-level windows by
        // class name.
        QWidget *tip = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        QVERIFY(tip);
        // The tooltip is a window of its own, outside the host, so its dark colours can only come
        // from the widget it was shown for.
        QCOMPARE(tip->palette().color(QPalette::ToolTipText), t.ink);
        QCOMPARE(tip->font().pixelSize(), 12);
        QCOMPARE(tip->windowOpacity(), 1.0);
        QVERIFY(tip->testAttribute(Qt::WA_TranslucentBackground));
        const QImage img = tip->grab().toImage();
        QCOMPARE(img.pixelColor(img.width() / 2, 14), t.raised); // inside the panel, above the text
        QVERIFY(img.pixelColor(0, 0).alpha() < 8);               // the shadow's room, outside
        // Closes the shared tooltip so that it does not stay open into later tests.
        QToolTip::hideText();
    }

    void schemeAndSelectionPerBrightness()
    {
        const RuvoThemePtr dark = ruvoTheme(RuvoTokens::clearDeskDark());
        const RuvoThemePtr light = ruvoTheme(RuvoTokens::clearDeskLight());
        // The selection tint is stronger on dark grounds: 0.32 against 0.2 on light ones.
        QVERIFY(qAbs(dark->selection.selection.alphaF() - 0.32) < 0.001);
        QVERIFY(qAbs(light->selection.selection.alphaF() - 0.2) < 0.001);
        QCOMPARE(ruvoColorScheme(RuvoTokens::clearDeskDark()).inversePrimary.rgba(), 0xFF16233Fu);
        QCOMPARE(ruvoColorScheme(RuvoTokens::clearDeskLight()).inversePrimary.rgba(), 0xFFA9C0E7u);
        // Plain opaque black in the dark set, while the light set casts its shadow in its own desk
        // colour.
        QCOMPARE(dark->shadowColour.rgba(), 0xFF000000u);
        QCOMPARE(light->shadowColour, RuvoTokens::clearDeskLight().desk);
        QCOMPARE(ruvoColorScheme(RuvoTokens::clearDeskDark()).surfaceContainerHighest,
                 RuvoTokens::clearDeskDark().deskSelected);
        // Qt's own selection drawing reads the palette, so the two have to hold the same colour,
        // alpha included.
        QCOMPARE(dark->palette.color(QPalette::Highlight), dark->selection.selection);
        // The desk scheme is dark whatever the set, from the desk colours.
        const RuvoColorScheme desk = deskScheme(RuvoTokens::clearDeskLight());
        QCOMPARE(desk.brightness, Brightness::dark);
        QCOMPARE(desk.primary, RuvoTokens::clearDeskLight().deskInk);
        QCOMPARE(desk.inversePrimary, RuvoTokens::clearDeskLight().desk);
    }

    void softSurface()
    {
        const RuvoTokens &t = RuvoTokens::classic();
        const BoxDecoration plain = softSurfaceDecoration(t);
        QCOMPARE(plain.fill, t.surface);
        QCOMPARE(plain.border, t.surfaceLine);
        QCOMPARE(plain.radius, 12.0);
        // A second argument replaces the fill only; border and radius stay as in the plain
        // surface.
        const BoxDecoration tinted = softSurfaceDecoration(t, t.highlight);
        QCOMPARE(tinted.fill, t.highlight);
        QCOMPARE(tinted.border, t.surfaceLine);
        QCOMPARE(tinted.radius, 12.0);
    }

    void widgetsWithoutAHostUseClearDeskLight()
    {
        // Also where the platform is in dark mode.
        platform::PlatformSettings settings;
        settings.setBrightness(Brightness::dark);
        QWidget loose;
        provideScope<platform::PlatformSettings>(&loose, &settings);
        QCOMPARE(RuvoContext::of(&loose).ruvo(), RuvoTokens::clearDeskLight());
        QCOMPARE(RuvoContext::of(&loose).type(), RuvoType::desktopSet());
        // A null widget is allowed and gets the same fallback.
        QCOMPARE(RuvoContext::of(nullptr).ruvo(), RuvoTokens::clearDeskLight());
    }

    // A theme change reaches every widget below the host, nested hosts re-derive theirs, and
    // roles and colour tokens follow.
    void themeChangesReachTheSubtree()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *outer = new QWidget(&host);
        auto *deep = new Listener(outer);
        // A host nested in the outer one: widgets below it see a theme derived from the outer
        // theme, not the outer theme itself.
        auto *desk = new RuvoDeskScope(&host);
        auto *onDesk = new Listener(desk);
        auto *title = new QLabel(QStringLiteral("Title"), outer);
        setTextRole(title, TextRole::paneTitle, Token::inkMuted);
        QCOMPARE(title->font().pixelSize(), 15);
        QCOMPARE(title->palette().color(QPalette::WindowText), RuvoTokens::clearDeskLight().inkMuted);

        // Colours and type set change together, so one change has to move both the colours and the
        // font sizes.
        host.setFixed(ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        QCOMPARE(deep->changes, 1);
        QCOMPARE(deep->canvasSeen, RuvoTokens::clearDeskDark().canvas);
        // Exactly one event although this widget sits below two hosts; the outer change must not
        // arrive both directly and through the nested host.
        QCOMPARE(onDesk->changes, 1);
        // Inside the desk scope the canvas token holds the desk colour of the outer set.
        QCOMPARE(onDesk->canvasSeen, RuvoTokens::clearDeskDark().desk);
        // From 15 to 17: the label remembers its role and not a fixed size.
        QCOMPARE(title->font().pixelSize(), 17);
        QCOMPARE(title->palette().color(QPalette::WindowText), RuvoTokens::clearDeskDark().inkMuted);
        QCOMPARE(deep->palette().color(QPalette::Window), RuvoTokens::clearDeskDark().canvas);
        QCOMPARE(onDesk->palette().color(QPalette::WindowText), RuvoTokens::clearDeskDark().deskInk);
    }

    // Widgets made on their own read the light fallback; once their tree is placed under a host,
    // through another tree made on its own or directly, they take the theme in force there: text
    // roles and colours, glyph icons, and what widgets read again on a change of theme.
    void treesMadeOnTheirOwnTakeTheThemeWherePlaced()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        // Has no parent yet. Adding it to the group's layout, and the group to the host's, hands
        // over ownership, so in the end the host deletes the whole tree.
        auto *row = new QWidget;
        auto *title = new QLabel(QStringLiteral("Title"), row);
        setTextRole(title, TextRole::paneTitle, Token::ink);
        auto *deep = new Listener(row);
        auto *copy = new QPushButton(row);
        setGlyphIcon(copy, RuvoGlyph::copy, Token::accent);
        auto *field = new QLineEdit(row);
        // An action is not a widget and has no place in the tree, so the field is passed along to
        // tell which theme applies.
        setGlyphIcon(field->addAction(QIcon(), QLineEdit::LeadingPosition), field, RuvoGlyph::search, Token::inkMuted);
        // The colour a glyph icon is drawn in: its most opaque pixel.
        const auto ink = [](const QIcon &icon) {
            const QImage image = icon.pixmap(QSize(24, 24)).toImage();
            QColor best(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > best.alpha())
                        best = image.pixelColor(x, y);
            // Edge pixels are only fainter, so the most opaque one gives the colour. rgb() reports
            // full alpha, so the result can be compared with a token's rgb() even if no pixel is
            // quite opaque.
            return best.rgb();
        };
        QCOMPARE(title->palette().color(QPalette::WindowText), RuvoTokens::clearDeskLight().ink);
        QCOMPARE(ink(copy->icon()), RuvoTokens::clearDeskLight().accent.rgb());
        auto *group = new QWidget;
        (new QVBoxLayout(group))->addWidget(row);
        // Both trees are still without a host and so both use the light fallback; joining them
        // changes nothing, and no event may be sent.
        QCOMPARE(deep->changes, 0);

        (new QVBoxLayout(&host))->addWidget(group);
        QCOMPARE(title->palette().color(QPalette::WindowText), RuvoTokens::clearDeskDark().ink);
        QCOMPARE(title->font().pixelSize(), 17);
        // One event for the whole move, though the listener sits two levels below the tree that
        // was placed.
        QCOMPARE(deep->changes, 1);
        QCOMPARE(deep->canvasSeen, RuvoTokens::clearDeskDark().canvas);
        QCOMPARE(ink(copy->icon()), RuvoTokens::clearDeskDark().accent.rgb());
        QCOMPARE(ink(field->actions().first()->icon()), RuvoTokens::clearDeskDark().inkMuted.rgb());
    }

    // A label with a literal ampersand ("&&") is drawn whole at the size the button asks: the
    // ink reaches as far as the label's full width, with nothing cut off for an ellipsis.
    void ampersandLabelsAreDrawnWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("chip") << int(ButtonKind::chip);
        QTest::newRow("outlined") << int(ButtonKind::outlined);
    }
    void ampersandLabelsAreDrawnWhole()
    {
        QFETCH(int, kind);
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        // Qt shows a doubled ampersand as a single one; a single one would mark a shortcut letter.
        auto *button = new QPushButton(QStringLiteral("Account && alerts"), &host);
        setButtonKind(button, ButtonKind(kind));
        const QImage img = render(button);
        // Just inside the top edge and above the letters, so it is the button's ground and not
        // ink.
        const QColor ground = img.pixelColor(img.width() / 2, 3);
        int first = -1, last = -1;
        // Columns are walked from left to right, leaving out a margin where the border is. The
        // first column with ink sets the start, each later one moves the end, and the break goes
        // on to the next column after one hit.
        for (int x = 3; x < img.width() - 3; ++x)
            for (int y = 5; y < img.height() - 5; ++y)
                if (!close(img.pixelColor(x, y), ground, 60)) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        const ButtonStyle &bs = host.theme()->button(ButtonKind(kind));
        const QFontMetrics fm(bs.text.font());
        // With this flag the doubled ampersand is measured as the single one that is drawn;
        // without it the expected width would be too large.
        const int full = fm.size(Qt::TextShowMnemonic, button->text()).width();
        // Four pixels are allowed for blank space at the ends of the text and for edges too faint
        // to count as ink.
        QVERIFY2(last - first + 1 >= full - 4,
                 qPrintable(QStringLiteral("ink %1 px of %2").arg(last - first + 1).arg(full)));
    }

    void screenFontsStayTheirs()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *button = new QPushButton(QStringLiteral("Mine"), &host);
        // Only the pixel size is compared, so the test also holds where this family is not
        // installed and another takes its place.
        QFont own(QStringLiteral("DejaVu Sans"));
        own.setPixelSize(21);
        // Set before the style polishes the button, so the style meets a font that is already the
        // screen's own and must leave it alone.
        button->setFont(own);
        button->ensurePolished();
        host.setFixed(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        QCOMPARE(button->font().pixelSize(), 21);
        auto *plain = new QPushButton(QStringLiteral("Ours"), &host);
        plain->ensurePolished();
        QCOMPARE(plain->font().pixelSize(), 16); // the phone button role
    }

    // The slider is drawn from cached pieces; it must still be the antialiased pill, pixel for
    // pixel, at each position, orientation and device pixel ratio.
    void scrollSliderIsThePill_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<int>("value");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("phone");
        // Two orientations, three positions and three ratios make 18 rows, with both ends of the
        // range among them. The ratio 1.5 is there because pieces then fall on fractional pixels.
        for (const auto orientation : {Qt::Vertical, Qt::Horizontal})
            for (const int value : {0, 37, 100})
                for (const qreal dpr : {1.0, 2.0, 1.5})
                    QTest::addRow("%s at %d, x%.1f", orientation == Qt::Vertical ? "vertical" : "horizontal", value,
                                  dpr)
                        << orientation << value << dpr << false;
        QTest::addRow("phone") << Qt::Vertical << 50 << 1.0 << true;
    }

    void scrollSliderIsThePill()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, value);
        QFETCH(qreal, dpr);
        QFETCH(bool, phone);
        FixedHost host(phone ? ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet())
                             : ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *bar = new QScrollBar(orientation, &host);
        bar->ensurePolished();
        // The thickness is asked of the style, as it may differ between the desk and the phone
        // set.
        const int extent = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        bar->resize(orientation == Qt::Vertical ? QSize(extent, 300) : QSize(300, extent));
        bar->setRange(0, 100);
        bar->setPageStep(40);
        bar->setValue(value);
        // Filled in by hand, since the scroll bar's own initStyleOption() is protected.
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = orientation;
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = opt.sliderValue = bar->value();
        opt.pageStep = bar->pageStep();
        opt.subControls = QStyle::SC_All;
        // The pointer may happen to be over the bar, which would give the hover look; the pill
        // below is the one at rest.
        opt.state &= ~QStyle::State_MouseOver;

        auto canvas = [&] {
            // The image is sized in device pixels while painting stays in logical ones: a bar 300
            // long gets 450 pixels at a ratio of 1.5.
            QImage img((QSizeF(bar->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::white);
            return img;
        };
        QImage drawn = canvas();
        {
            QPainter p(&drawn);
            bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, bar);
        }
        QImage pill = canvas();
        {
            // The slider's rectangle comes from the style, so only the drawing is compared and not
            // the placing. The pill is 2 pixels smaller on each side.
            const QRectF slider =
                QRectF(bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar))
                    .adjusted(2, 2, -2, -2);
            QColor c = RuvoContext::of(bar).ruvo().inkFaint;
            c.setAlphaF(0.45);
            // Half the shorter side rounds the ends fully, whichever way the bar lies.
            const qreal r = std::min(slider.width(), slider.height()) / 2;
            QPainter p(&pill);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(slider, r, r);
        }
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = pill.pixel(x, y);
                // Keeps the largest difference found in one channel of one pixel, so a single bad
                // pixel at a seam cannot be averaged away. Alpha is left out because both images
                // start as opaque white.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // Two levels out of 255 are allowed for rounding when cached pieces are blended.
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("differs by %1").arg(worst)));
        QVERIFY(drawn != canvas()); // something was drawn
    }

    // A combo box's list is laid out again at every opening (and every resize): its rows keep the
    // height of their text, so the list stays as tall as its items instead of filling the screen.
    void comboListRowsKeepTheirHeight()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        host.resize(400, 300);
        auto *box = new QComboBox(&host);
        for (const char *label : {"15 min", "30 min", "45 min", "60 min"})
            box->addItem(QString::fromLatin1(label));
        box->setGeometry(20, 20, 140, 34);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Taken before the first opening, as the height that every later layout must keep.
        const int row = box->view()->sizeHintForRow(0);
        QVERIFY(row >= 32 && row < 64);
        // Several openings in a row, since rows that grew a little at each layout could still pass
        // the first time.
        for (int opening = 0; opening < 4; ++opening) {
            box->showPopup();
            // Forces one more layout while the list is open, as a resize would.
            box->view()->doItemsLayout();
            QCOMPARE(box->view()->visualRect(box->model()->index(0, 0)).height(), row);
            // Four rows and 40 pixels for frame and margins: with rows of 32 the window has to
            // stay below 168.
            QVERIFY(box->view()->window()->height() < 4 * row + 40);
            box->hidePopup();
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
