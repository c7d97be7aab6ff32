/*
 * Lays out the parts of a page (columns, header bars, settings sections, groups, rows and chip
 * buttons) in real windows and measures the result in pixels, colours and accessible names. A test
 * builds a ThemeHost with a token set and a type set, gives it a widget through hold(), and reads
 * geometry at once, because hold() has already shown the widget and run the layout. After a later
 * resize or change of set, the layouts have to be activated again before measuring. Style and
 * fonts are installed once before the first test, since text sizes depend on them. One test also
 * saves sample pages as pictures.
 */
#include "kit/ui/page_chrome.h"
#include "kit/ui/ruvo_segments.h"
#include "kit/ui/settings_rows.h"
#include "kit/theme/ui/fonts.h"
#include "kit/theme/ui/ruvo_theme.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// A window that gives its subtree a chosen token set and type set.
class ThemeHost : public RuvoThemeHost {
public:
    // The zero margins and spacing matter to the tests: a widget held here gets the whole window,
    // so expected positions can be worked out from the window size alone.
    explicit ThemeHost(const RuvoTokens &tokens = RuvoTokens::clearDeskLight(),
                       const RuvoType &type = RuvoType::desktopSet())
        : m_theme(ruvoTheme(tokens, type))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // The new theme has to be stored before refreshTheme(), because deriveTheme() hands out
    // m_theme; the other way round the subtree would be refreshed with the old sets.
    void setSets(const RuvoTokens &tokens, const RuvoType &type)
    {
        m_theme = ruvoTheme(tokens, type);
        refreshTheme();
    }
    // Puts w into the host (the host is the window) and lays it out at size.
    template <typename W>
    W *hold(W *w, QSize size)
    {
        // Adding w to the layout makes the host its parent, so the host deletes it. The size is
        // set before show(), and activate() runs the layout now instead of at the next event,
        // which is why callers can read geometry right away. A second widget held by the same host
        // shares the window with the first.
        layout()->addWidget(w);
        resize(size);
        show();
        layout()->activate();
        return w;
    }

protected:
    // The theme from above is ignored on purpose: the subtree gets exactly the sets the test
    // chose, whatever surrounds the host.
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return m_theme; }

private:
    RuvoThemePtr m_theme;
};

// A plain widget with a fixed natural size.
QWidget *block(int w, int h, QSizePolicy::Policy vertical = QSizePolicy::Preferred)
{
    auto *b = new QWidget;
    b->setMinimumSize(0, 0);
    b->setSizePolicy(QSizePolicy::Preferred, vertical);
    // This fixes both the least and the greatest height, so no layout can stretch the block
    // upright, while its width stays free. The w given to resize() is only a starting size: the
    // block of 100 in pageColumnWidths ends up 720 wide in a 1200 window.
    b->setFixedHeight(h);
    b->resize(w, h);
    return b;
}

// Takes a point in widget coordinates and scales it to image pixels, so at a device pixel ratio of
// 2 the point (2, 47) is read at (4, 94). Every call renders the widget anew and so sees its
// present state.
QColor pixel(QWidget *w, QPoint at)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(at * img.devicePixelRatio());
}

// Needed for labels that sit inside a row's text block: their own geometry() counts from that
// block, not from the row. The ancestor must really be above w, as mapTo() requires.
QRect in(QWidget *w, QWidget *ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

} // namespace

class TestPageChrome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The style and the fonts have to be there before any widget is measured;
        // titleCutToOneLine even works out a window width from the font's own metrics.
        installRuvoStyle();
        registerRuvoFonts();
    }

    void gutter_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("gutter");
        // The limit itself counts as wide. The 599.9 row shows that the width is compared as a
        // fraction: rounded to 600 first, it would get 24. A width of zero takes the narrow gutter
        // too.
        QTest::newRow("600 is wide") << 600.0 << 24.0;
        QTest::newRow("599.9 is narrow") << 599.9 << 16.0;
        QTest::newRow("phone") << 390.0 << 16.0;
        QTest::newRow("desktop") << 1440.0 << 24.0;
        QTest::newRow("zero") << 0.0 << 16.0;
    }
    void gutter()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, gutter);
        QCOMPARE(pageGutter(width), gutter);
    }

    // The column centres its content at most maxWidth wide; the gutter follows the window.
    void pageColumnWidths_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<qreal>("maxWidth");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        // Two rules meet here. With room to spare the column is centred at its maximum: (1200 -
        // 720) / 2 = 240. Otherwise it is the window less two gutters: 500 - 2 * 16 = 468, and 600
        // - 2 * 24 = 552. At 768 both give the same answer, as 768 - 48 is exactly 720.
        QTest::newRow("wide window, centred") << 1200 << 720.0 << 240 << 720;
        QTest::newRow("account page") << 1000 << 680.0 << 160 << 680;
        QTest::newRow("narrow window") << 500 << 720.0 << 16 << 468;
        QTest::newRow("exactly 600") << 600 << 720.0 << 24 << 552;
        QTest::newRow("just fits") << 768 << 720.0 << 24 << 720;
    }
    void pageColumnWidths()
    {
        QFETCH(int, window);
        QFETCH(qreal, maxWidth);
        QFETCH(int, left);
        QFETCH(int, width);
        ThemeHost host;
        QWidget *child = block(100, 40);
        auto *column = host.hold(new PageColumn(child, maxWidth), QSize(window, 400));
        QCOMPARE(column->width(), window);
        // The column is 400 tall here, but the block stays 40 tall at its top; only the left edge
        // and the width follow the rules above.
        QCOMPARE(child->geometry(), QRect(left, 0, width, 40));
    }

    void pageColumnFollowsWindowNotItself()
    {
        // A column narrower than its window still takes the window's gutter, and follows it.
        ThemeHost host;
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto *side = new QWidget;
        // The fixed side pane makes the column narrower than 600 while the window is still wider
        // than that, which is the case that tells the two widths apart.
        side->setFixedWidth(300);
        h->addWidget(side);
        QWidget *child = block(10, 30);
        auto *column = new PageColumn(child);
        h->addWidget(column, 1);
        host.hold(row, QSize(800, 300));
        QCOMPARE(column->width(), 500);
        // The window is 800, so the gutter is 24 and the child gets 500 - 48 = 452. Going by the
        // column's own 500 would give a gutter of 16 and a child of 468.
        QCOMPARE(child->geometry(), QRect(24, 0, 452, 30));
        host.resize(590, 300);
        // Handling the events lets the column hear of the window's new width; activating the row's
        // layout then settles the sizes before they are read.
        QApplication::processEvents();
        row->layout()->activate();
        QCOMPARE(column->width(), 290);
        // Now the window is below 600 as well, so the gutter is 16: 290 - 32 = 258.
        QCOMPARE(child->geometry(), QRect(16, 0, 258, 30));
    }

    void pageColumnHeights()
    {
        // A scroll area fills the height; a plain block keeps its own, at the top.
        ThemeHost host;
        auto *scroll = new QScrollArea;
        auto *column = host.hold(new PageColumn(scroll), QSize(900, 500));
        // The left edge is (900 - 720) / 2 = 90, with the default maximum width. The scroll area
        // takes all 500 of the height, where the block in the second host keeps its 60.
        QCOMPARE(scroll->geometry(), QRect(90, 0, 720, 500));
        ThemeHost host2;
        QWidget *child = block(10, 60);
        host2.hold(new PageColumn(child), QSize(900, 500));
        QCOMPARE(child->geometry(), QRect(90, 0, 720, 60));
        Q_UNUSED(column);
    }

    // The band is 48/56 tall; the right padding is 6 less than the left once there are actions.
    void headerPadding_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // The height comes from the type set and the paddings from the window width, so a phone
        // row changes both. With an action the right side is 24 - 6 = 18 on the wide window and 16
        // - 6 = 10 on the narrow one; the left side does not change.
        QTest::newRow("desktop, no actions") << false << 900 << false << 48 << 24 << 24;
        QTest::newRow("desktop, one action") << false << 900 << true << 48 << 24 << 18;
        QTest::newRow("phone, no actions") << true << 390 << false << 56 << 16 << 16;
        QTest::newRow("phone, one action") << true << 390 << true << 56 << 16 << 10;
    }
    void headerPadding()
    {
        QFETCH(bool, phone);
        QFETCH(int, window);
        QFETCH(bool, withAction);
        QFETCH(int, height);
        QFETCH(int, left);
        QFETCH(int, right);
        ThemeHost host(RuvoTokens::clearDeskLight(), phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        QList<QWidget *> actions;
        RuvoHeaderButton *button = nullptr;
        if (withAction)
            actions << (button = new RuvoHeaderButton(QStringLiteral("Refresh members"), [] {}));
        auto *container = new QWidget;
        auto *v = new QVBoxLayout(container);
        v->setContentsMargins(0, 0, 0, 0);
        auto *header = new RuvoPageHeader({QStringLiteral("Members"), QStringLiteral("12 members"), actions});
        v->addWidget(header);
        // The stretch takes the spare height of the 300 tall container, so the header keeps its
        // natural height and can be measured.
        v->addStretch();
        host.hold(container, QSize(window, 300));
        QCOMPARE(header->height(), height);
        QCOMPARE(header->titleLine()->x(), left);
        // QRect::right() is the last column inside the rectangle, so one more gives the edge.
        // Without actions the title line itself runs up to the right padding.
        const int end = withAction ? button->geometry().right() + 1 : header->titleLine()->geometry().right() + 1;
        QCOMPARE(header->width() - end, right);
        if (button) {
            // Vertically centred above the bottom line.
            QVERIFY(qAbs((button->y() + button->height() / 2) - (height - 1) / 2) <= 1);
        }

        // Canvas band with a 1-pixel line at the bottom.
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        // An x of 2 lies in the left padding, where no text is drawn. The three points show that
        // the line is just one pixel high and that canvas fills the band above it.
        QCOMPARE(pixel(header, QPoint(2, height - 1)), t.line);
        QCOMPARE(pixel(header, QPoint(2, height - 2)), t.canvas);
        QCOMPARE(pixel(header, QPoint(2, 1)), t.canvas);
    }

    void headerFollowsWindowWidth()
    {
        ThemeHost host;
        auto *header = host.hold(new RuvoPageHeader({QStringLiteral("Saved")}), QSize(800, 48));
        QCOMPARE(header->titleLine()->x(), 24);
        // One pixel below the limit. The type set stays the desktop one, so the move of the title
        // from 24 to 16 comes from the width alone.
        host.resize(599, 48);
        QApplication::processEvents();
        host.layout()->activate();
        QCOMPARE(header->titleLine()->x(), 16);
    }

    void embeddedAndPushedTitles()
    {
        // Embedded: the header with the title, barTitle unused. Pushed: the top bar with barTitle.
        ThemeHost host;
        auto *embedded = host.hold(new RuvoPage({.title = QStringLiteral("You"),
                                                 .barTitle = QStringLiteral("Account & security"),
                                                 .body = block(10, 10),
                                                 .embedded = true}),
                                   QSize(800, 600));
        QVERIFY(qobject_cast<RuvoPageHeader *>(embedded->bar()));
        QCOMPARE(embedded->titleLine()->displayedText(), QStringLiteral("You"));
        // The search goes through the whole subtree, so a single title line means that the page
        // did not build a second bar next to the header.
        QCOMPARE(embedded->findChildren<RuvoTitleLine *>().size(), 1);

        ThemeHost host2;
        auto *pushed = host2.hold(new RuvoPage({.title = QStringLiteral("You"),
                                                .barTitle = QStringLiteral("Account & security"),
                                                .body = block(10, 10)}),
                                  QSize(800, 600));
        // The pushed bar is told apart by its object name, and the cast below confirms that it is
        // not a RuvoPageHeader.
        QCOMPARE(pushed->bar()->objectName(), QStringLiteral("pageTopBar"));
        QVERIFY(!qobject_cast<RuvoPageHeader *>(pushed->bar()));
        QCOMPARE(pushed->titleLine()->displayedText(), QStringLiteral("Account & security"));
        QCOMPARE(pushed->bar()->height(), 48);

        // Without a bar title the title stands; meta follows two spaces after it.
        ThemeHost host3;
        auto *saved = host3.hold(
            new RuvoPage(
                {.title = QStringLiteral("People"), .meta = QStringLiteral("12 members"), .body = block(10, 10)}),
            QSize(800, 600));
        // This page is pushed and has no bar title, so it falls back to the title. The meta text
        // is part of the same line, not a label of its own.
        QCOMPARE(saved->titleLine()->displayedText(), QStringLiteral("People  12 members"));
    }

    void pageBodyFillsAndBackButton()
    {
        ThemeHost host;
        auto *body = new QScrollArea;
        auto *refresh = new RuvoHeaderButton(QStringLiteral("Refresh saved messages"), [] {});
        auto *page = host.hold(new RuvoPage({.title = QStringLiteral("Saved"),
                                             .barTitle = QStringLiteral("Saved for later"),
                                             .actions = {refresh},
                                             .body = body}),
                               QSize(700, 500));
        // The page adds no gutters around its body: it gets the full 700 and all the height below
        // the bar, 500 - 48 = 452. A body that wants side space brings a PageColumn.
        QCOMPARE(body->geometry(), QRect(0, 48, 700, 452));
        // The action stands at the bar's end.
        QCOMPARE(refresh->parentWidget(), page->bar());
        QVERIFY(refresh->geometry().right() > page->titleLine()->geometry().right());
        // Row 47 is the last of the bar, where an embedded header has its line. A pushed page's
        // bar shows plain canvas there.
        QCOMPARE(pixel(page, QPoint(5, 47)), RuvoTokens::clearDeskLight().canvas);

        // The back button shows only while the stack can go back, and goes back.
        QVERIFY(page->backButton()->isHidden());
        // Taken before a back handler is set, to prove later that the title really moves aside for
        // the button.
        const int titleAlone = page->titleLine()->x();
        int backs = 0;
        page->setOnBack([&] { ++backs; });
        // The outer layout goes first: it settles the bar's size, and the bar's own layout then
        // places the button and the title within it. Without both, the positions below could be
        // the old ones.
        page->layout()->activate();
        page->bar()->layout()->activate();
        QVERIFY(!page->backButton()->isHidden());
        QVERIFY(page->titleLine()->x() > page->backButton()->geometry().right());
        QVERIFY(page->titleLine()->x() > titleAlone);
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QCOMPARE(backs, 1);
        QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("Back"));
        // An empty handler means that there is nothing to go back to, so it hides the button
        // again.
        page->setOnBack({});
        QVERIFY(page->backButton()->isHidden());
    }

    void titleCutToOneLine()
    {
        ThemeHost host;
        auto *container = new QWidget;
        auto *v = new QVBoxLayout(container);
        v->setContentsMargins(0, 0, 0, 0);
        auto *page = new RuvoPage({.title = QStringLiteral("Workspace members of the research department"),
                                   .meta = QStringLiteral("1204 members"),
                                   .body = block(10, 10),
                                   .embedded = true});
        v->addWidget(page);
        // At 220 the gutters are 16 each, which leaves 188 for a title that needs far more.
        host.hold(container, QSize(220, 300));
        RuvoTitleLine *line = page->titleLine();
        const QString shown = line->displayedText();
        QVERIFY(line->isElided());
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // Title and count are cut as one text. Were each cut by itself, there could be two
        // ellipses.
        QCOMPARE(shown.count(QChar(0x2026)), 1);
        QVERIFY(!shown.contains(QLatin1Char('\n')));
        QCOMPARE(page->bar()->height(), 48);
        QVERIFY(line->height() <= 28);
        QVERIFY(line->geometry().right() < page->bar()->width());

        // Wide enough for the title but not the count: the count is cut, the title whole.
        const QFontMetricsF title(RuvoType::desktopSet().paneTitle.font());
        // Rounded up, since a widget's width is whole pixels and a title short of even a fraction
        // would be cut.
        const int titleWidth = int(std::ceil(title.horizontalAdvance(line->title())));
        // Room for the title, the two gutters and 40 more, enough for the gap and the start of the
        // count. The sum counts on a gutter of 16, so it has to stay below 600; from there on the
        // gutters are 24.
        host.resize(titleWidth + 2 * 16 + 40, 300);
        host.layout()->activate();
        QCOMPARE(line->width(), titleWidth + 40);
        const QString partly = line->displayedText();
        QVERIFY2(partly.startsWith(line->title() + QStringLiteral("  ")), qPrintable(partly));
        QVERIFY2(partly.endsWith(QChar(0x2026)), qPrintable(partly));
        QVERIFY(partly.size() < line->fullText().size());

        // Read as one heading with the whole text.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(line);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Heading);
        // The accessible name is the whole text although the line on screen is still cut, so a
        // screen reader loses nothing to the width.
        QCOMPARE(a->text(QAccessible::Name),
                 QStringLiteral("Workspace members of the research department  1204 members"));
    }

    void headerButton()
    {
        ThemeHost host;
        auto *box = new QWidget;
        auto *h = new QHBoxLayout(box);
        int presses = 0;
        // The two buttons differ in their handler: one gets a function, the other a null one, and
        // the null handler is what makes a button disabled.
        auto *live = new RuvoHeaderButton(QStringLiteral("Refresh people and availability"), [&] { ++presses; });
        auto *loading = new RuvoHeaderButton(QStringLiteral("Refresh members"), nullptr);
        h->addWidget(live);
        h->addWidget(loading);
        host.hold(box, QSize(200, 60));
        QCOMPARE(live->toolTip(), QStringLiteral("Refresh people and availability"));
        QCOMPARE(live->accessibleName(), QStringLiteral("Refresh people and availability"));
        QCOMPARE(live->iconSize(), QSize(18, 18));
        QTest::mouseClick(live, Qt::LeftButton);
        QCOMPARE(presses, 1);

        // While loading: shown disabled, and a click does nothing.
        QVERIFY(!loading->isEnabled());
        QTest::mouseClick(loading, Qt::LeftButton);
        QCOMPARE(presses, 1);
        QVERIFY(!live->icon().isNull());

        // The phone set's icon size.
        host.setSets(RuvoTokens::clearDeskLight(), RuvoType::phoneSet());
        // The same button follows the new type set while it is on screen; it is not built again.
        QCOMPARE(live->iconSize(), QSize(22, 22));
    }

    // Heading 8 above the first child, children 12 apart, footer 8 below, 32/24 after the section.
    void sectionSpacing_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("children");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<int>("after");
        // The last column is the space a section keeps below its own last line, 32 with the
        // desktop set and 24 with the phone set, with or without a footer.
        QTest::newRow("one child, no footer") << false << 1 << false << 32;
        QTest::newRow("two children, footer") << false << 2 << true << 32;
        QTest::newRow("phone, three children") << true << 3 << true << 24;
    }
    void sectionSpacing()
    {
        QFETCH(bool, phone);
        QFETCH(int, children);
        QFETCH(bool, footer);
        QFETCH(int, after);
        ThemeHost host(RuvoTokens::clearDeskLight(), phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        QList<QWidget *> kids;
        // The heights differ (30, 31, 32), so a gap worked out from the wrong child would show up
        // as a wrong position.
        for (int i = 0; i < children; ++i)
            kids << block(50, 30 + i);
        auto *section = new SettingsSection(
            {QStringLiteral("Appearance"), kids,
             footer ? QStringLiteral("A choice applies at once and stays on this device, also after you sign out.")
                    : QString()});
        auto *container = new QWidget;
        auto *v = new QVBoxLayout(container);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(section);
        // Takes up the spare height, so that the section keeps its natural height; the check of
        // the space below its last part depends on that.
        v->addStretch();
        host.hold(container, QSize(phone ? 390 : 700, 800));

        QCOMPARE(section->heading()->y(), 0);
        // bottom() is the last row inside the rectangle, so bottom() + 1 is the edge from which
        // the gap of 8 is counted. The same form is used for the other gaps in this test.
        QCOMPARE(kids.first()->y(), section->heading()->geometry().bottom() + 1 + 8);
        for (int i = 1; i < children; ++i)
            QCOMPARE(kids[i]->y(), kids[i - 1]->geometry().bottom() + 1 + 12);
        // The blocks were made 50 wide, so this shows that the section stretches its children to
        // its own width.
        for (QWidget *k : kids)
            QCOMPARE(k->width(), section->width());
        // The lower edge of the last part so far: first the last child, then the footer if there
        // is one. What remains of the section's height below it must be the space after the
        // section.
        int last = kids.last()->geometry().bottom() + 1;
        // An empty footer text gives no footer widget at all, so footer() is null then and must be
        // tested before use.
        QCOMPARE(section->footer() != nullptr, footer);
        if (footer) {
            QCOMPARE(section->footer()->y(), last + 8);
            last = section->footer()->geometry().bottom() + 1;
        }
        QCOMPARE(section->height() - last, after);

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(section->heading());
        QCOMPARE(a->role(), QAccessible::Heading);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Appearance"));
        // Heading and footer are inkMuted, in the label and meta roles.
        const RuvoType &y = phone ? RuvoType::phoneSet() : RuvoType::desktopSet();
        QCOMPARE(section->heading()->font().pixelSize(), int(y.label.size));
        QCOMPARE(section->heading()->palette().color(QPalette::WindowText), RuvoTokens::clearDeskLight().inkMuted);
    }

    void groupDividers_data()
    {
        QTest::addColumn<int>("children");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("four") << 4;
    }
    void groupDividers()
    {
        QFETCH(int, children);
        ThemeHost host;
        QList<QWidget *> rows;
        for (int i = 0; i < children; ++i)
            rows << new SettingsRow({QStringLiteral("Row %1").arg(i), {}, new QLabel(QStringLiteral("x"))});
        auto *group = host.hold(new SettingsGroup(rows), QSize(500, 400));
        // The checks below pair dividers[i - 1] with the gap between rows i - 1 and i, so they
        // count on findChildren() giving the dividers from top to bottom. A lone row has none.
        const auto dividers = group->findChildren<SettingsDivider *>();
        QCOMPARE(dividers.size(), children - 1);
        // Children full width inside the 1-pixel border, a divider between each two.
        QCOMPARE(rows.first()->y(), 1);
        for (int i = 0; i < children; ++i)
            QCOMPARE(rows[i]->geometry().left(), 1);
        for (int i = 1; i < children; ++i) {
            // The divider starts right where the row above ends, and the next row starts one pixel
            // further down, so a divider is one pixel high with no space around it.
            QCOMPARE(dividers[i - 1]->y(), rows[i - 1]->geometry().bottom() + 1);
            QCOMPARE(rows[i]->y(), dividers[i - 1]->y() + 1);
        }
    }

    void groupHidesDividersOfHiddenChildren()
    {
        ThemeHost host;
        QList<QWidget *> rows;
        for (int i = 0; i < 3; ++i)
            rows << new SettingsRow({QStringLiteral("Row %1").arg(i), {}, new QLabel(QStringLiteral("x"))});
        auto *group = host.hold(new SettingsGroup(rows), QSize(500, 400));
        // isHidden() tells whether a divider itself was hidden, so the count does not depend on
        // the window being on screen.
        const auto visibleDividers = [&] {
            int n = 0;
            for (auto *d : group->findChildren<SettingsDivider *>())
                n += d->isHidden() ? 0 : 1;
            return n;
        };
        QCOMPARE(visibleDividers(), 2);
        // Row 1 is now the first one shown, so the line above it goes and only the one above row 2
        // is left. Hiding row 2 leaves a single row and no line; showing row 0 again brings back
        // the line above row 1.
        rows[0]->hide();
        QCOMPARE(visibleDividers(), 1);
        rows[2]->hide();
        QCOMPARE(visibleDividers(), 0);
        rows[0]->show();
        QCOMPARE(visibleDividers(), 1);

        // Lines are kept one change at a time: after any run of shows and hides, the line above a
        // row shows exactly when the row and some row before it show.
        QList<QWidget *> many;
        for (int i = 0; i < 8; ++i)
            many << new SettingsRow({QStringLiteral("Row %1").arg(i), {}, new QLabel(QStringLiteral("x"))});
        auto *long_ = host.hold(new SettingsGroup(many), QSize(500, 600));
        const auto lines = long_->findChildren<SettingsDivider *>();
        // A fixed start gives the same run of changes every time, so a failing step can be
        // repeated.
        quint32 seed = 7;
        for (int step = 0; step < 300; ++step) {
            // Overflow is intended here: unsigned arithmetic wraps round, which keeps the sequence
            // well defined.
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a sequence repeat after a few steps (the lowest three after at
            // most eight), so the row is picked from higher bits.
            QWidget *row = many[int((seed >> 8) % 8)];
            // Flips the row: a hidden one is shown, a shown one hidden. Just one row changes in a
            // step, and all lines are checked after it.
            row->setVisible(row->isHidden());
            // Holds whether some row above row i shows, so it may take in row i only after that
            // row's line was checked. With only rows 1 and 4 shown, the line above row 1 stays
            // hidden and the one above row 4 shows.
            bool before = !many[0]->isHidden();
            for (int i = 1; i < 8; ++i) {
                QCOMPARE(!lines[i - 1]->isHidden(), !many[i]->isHidden() && before);
                before = before || !many[i]->isHidden();
            }
        }
    }

    void groupBox()
    {
        ThemeHost host;
        auto *group = host.hold(
            new SettingsGroup({new SettingsRow({QStringLiteral("Name"), {}, new QLabel(QStringLiteral("Ada"))})}),
            QSize(400, 200));
        const QImage img = group->grab().toImage();
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        const int dpr = int(img.devicePixelRatio());
        // Rounded: the very corner shows the page behind; the edge midpoints are the line colour.
        QCOMPARE(img.pixelColor(0, 0), t.canvas);
        // The coordinates are image pixels, hence the factor dpr. The edge midpoints are far from
        // the rounded corners, so the border is straight there.
        QCOMPARE(img.pixelColor(0, group->height() / 2 * dpr), t.line);
        QCOMPARE(img.pixelColor(group->width() / 2 * dpr, 0), t.line);
        QCOMPARE(img.pixelColor(group->width() / 2 * dpr, (group->height() - 1) * dpr), t.line);
        // Inside the border and within the row's side padding of 16, so the point shows the box's
        // fill and no text.
        QCOMPARE(img.pixelColor(4 * dpr, 20 * dpr), t.surface);
    }

    // Padding 16 at the sides and 10/12 above and below; content at least 24/32 tall.
    void rowMetrics_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("top");
        // The heights are the least content height plus both paddings: 24 + 2 * 10 = 44 and 32 + 2
        // * 12 = 56.
        QTest::newRow("desktop") << false << 44 << 10;
        QTest::newRow("phone") << true << 56 << 12;
    }
    void rowMetrics()
    {
        QFETCH(bool, phone);
        QFETCH(int, height);
        QFETCH(int, top);
        ThemeHost host(RuvoTokens::clearDeskLight(), phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        auto *small = new QWidget;
        // At 12 tall, this control is smaller than the least content height and cannot raise the
        // row.
        small->setFixedSize(20, 12);
        auto *row = new SettingsRow({QStringLiteral("Sounds"), {}, small});
        auto *container = new QWidget;
        auto *v = new QVBoxLayout(container);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(row);
        v->addStretch();
        host.hold(container, QSize(500, 300));
        QCOMPARE(row->height(), height);
        QCOMPARE(in(row->titleLabel(), row).left(), 16);
        QCOMPARE(row->width() - (small->geometry().right() + 1), 16);
        // Trailing centred vertically; the text block takes the rest, 12 before the trailing.
        QCOMPARE(small->y(), (height - 12) / 2);
        // The title's parent is the text block, whose right edge shows where the space for text
        // ends, however short the title is.
        QCOMPARE(small->x() - (row->titleLabel()->parentWidget()->geometry().right() + 1), 12);

        // A tall trailing control sets the height: padding still applies.
        auto *tall = new QWidget;
        tall->setFixedSize(30, 60);
        auto *tallRow = new SettingsRow({QStringLiteral("Photo"), QStringLiteral("Shown to your workspace"), tall});
        // Index 1 puts the row before the stretch, which has to stay last to take up the spare
        // height.
        v->insertWidget(1, tallRow);
        // The container is already on screen, and a layout skips a child that has not been shown
        // yet. So the row is shown first and the layout run after it.
        tallRow->show();
        container->layout()->activate();
        // With a control taller than the least content height the row grows around it: 60 + 20 =
        // 80 on the desktop, 60 + 24 = 84 on the phone.
        QCOMPARE(tallRow->height(), 60 + 2 * top);
        QCOMPARE(tall->y(), top);
        // Subtitle 2 below the title, in meta/inkMuted.
        const QRect title = in(tallRow->titleLabel(), tallRow);
        const QRect sub = in(tallRow->subtitleLabel(), tallRow);
        QCOMPARE(sub.top(), title.bottom() + 1 + 2);
        QCOMPARE(tallRow->subtitleLabel()->palette().color(QPalette::WindowText),
                 RuvoTokens::clearDeskLight().inkMuted);
        QCOMPARE(tallRow->titleLabel()->palette().color(QPalette::WindowText), RuvoTokens::clearDeskLight().ink);
    }

    void stackedRow()
    {
        // Stacked: trailing on its own line 8 below the text, at the start, even with room.
        ThemeHost host;
        auto *button = new QPushButton(QStringLiteral("Change"));
        // 700 would be enough to set the button beside the short title, so only the stacked flag
        // can have put it on its own line.
        auto *row = host.hold(new SettingsRow({.title = QStringLiteral("Theme"), .trailing = button, .stacked = true}),
                              QSize(700, 200));
        const QRect text = row->titleLabel()->parentWidget()->geometry();
        QCOMPARE(button->x(), 16);
        QVERIFY(button->y() >= text.bottom() + 1 + 8);
        // There is no subtitle, so the title's lower edge is also the end of the text, and the gap
        // of 8 can be checked exactly.
        QCOMPARE(button->y(), in(row->titleLabel(), row).bottom() + 1 + 8);

        // An expanding trailing control (a segmented control with expand) takes the full width.
        ThemeHost host2;
        // The last argument asks the segments to expand; without it they would not be expected to
        // fill the line.
        auto *segments = new RuvoSegments<int>(
            {{0, QStringLiteral("System")}, {1, QStringLiteral("Light")}}, 0, [](const int &) {},
            QStringLiteral("Theme"), true);
        auto *row2 =
            host2.hold(new SettingsRow({.title = QStringLiteral("Theme"), .trailing = segments, .stacked = true}),
                       QSize(500, 200));
        // Only the left edge and the width are tested: 500 less 16 on both sides is 468. The y and
        // the height are the widget's own values put in to complete the rectangle.
        QCOMPARE(segments->geometry(), QRect(16, segments->y(), row2->width() - 32, segments->height()));
    }

    void tappableAndInertRows()
    {
        ThemeHost host;
        int taps = 0;
        int trailingClicks = 0;
        auto *trailingButton = new QPushButton(QStringLiteral("Edit"));
        QObject::connect(trailingButton, &QPushButton::clicked, [&] { ++trailingClicks; });
        auto *inert = new SettingsRow({QStringLiteral("Email"), QStringLiteral("ada@example.com"), trailingButton});
        auto *tappable = new SettingsRow({.title = QStringLiteral("Quiet hours"),
                                          .trailing = new QLabel(QStringLiteral("Off")),
                                          .onTap = [&] { ++taps; }});
        auto *field = new QLineEdit;
        auto *group = new SettingsGroup({inert, tappable});
        auto *container = new QWidget;
        auto *v = new QVBoxLayout(container);
        v->addWidget(field);
        v->addWidget(group);
        v->addStretch();
        host.hold(container, QSize(500, 300));
        // Focus and Tab need an active window; without it QApplication::focusWidget() would be
        // null below.
        QVERIFY(QTest::qWaitForWindowActive(&host));

        // Inert: no focus, no hover fill, clicks do nothing, its trailing control still works.
        QCOMPARE(inert->focusPolicy(), Qt::NoFocus);
        QTest::mouseMove(inert, QPoint(30, inert->height() / 2));
        QVERIFY(!inert->isHighlighted());
        // The click lands at x = 30, on the text side of the row and away from its button. Only
        // the other row counts taps, so this also shows that the click does not stray there.
        QTest::mouseClick(inert, Qt::LeftButton, {}, QPoint(30, inert->height() / 2));
        QCOMPARE(taps, 0);
        QTest::mouseClick(trailingButton, Qt::LeftButton);
        QCOMPARE(trailingClicks, 1);

        // Tappable: click, Enter and Space call onTap; Tab reaches it; it is one button.
        QCOMPARE(tappable->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(tappable, Qt::LeftButton, {}, QPoint(30, tappable->height() / 2));
        QCOMPARE(taps, 1);
        // Starting from the field above the group makes the tab order known: the rows come after
        // it.
        field->setFocus();
        // The inert row itself takes no focus, but its button may. One Tab therefore reaches
        // either that button or, where it is no stop, the tappable row; the second Tab is sent
        // only in the first case.
        QTest::keyClick(field, Qt::Key_Tab);
        // Tab passes the inert row's Edit button first.
        if (QApplication::focusWidget() == trailingButton)
            QTest::keyClick(trailingButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tappable);
        QTest::keyClick(tappable, Qt::Key_Return);
        QTest::keyClick(tappable, Qt::Key_Space);
        // One from the click before and one from each of the two keys.
        QCOMPARE(taps, 3);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(tappable);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Quiet hours"));
        // The press action that assistive tools use has to run the same handler as a click, which
        // brings the count to 4.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 4);
        QVERIFY(QAccessible::queryAccessibleInterface(inert)->role() != QAccessible::Button);
    }

    void hoverFillKeepsToRoundedCorners()
    {
        ThemeHost host;
        auto *row = new SettingsRow(
            {.title = QStringLiteral("Notifications"), .trailing = new QLabel(QStringLiteral("On")), .onTap = [] {}});
        // A single row touches all four corners of the group, so its hover fill is the one that
        // could spill over the rounding.
        auto *group = host.hold(new SettingsGroup({row}), QSize(400, 120));
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
        // The hover state comes through the event loop, so it is waited for; grabbing at once
        // could catch the row without its fill.
        QTRY_VERIFY(row->underMouse());
        QVERIFY(row->isHighlighted());
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        const QImage img = group->grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        // Turns widget coordinates into image pixels, so the points below can be given in the
        // group's own measure.
        const auto at = [&](int x, int y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
        QCOMPARE(at(group->width() / 2, group->height() / 2), t.fillSubtle);
        // The corners stay outside: the fill does not square them off.
        QCOMPARE(img.pixelColor(0, 0), t.canvas);
        // (2, 2) is past the one pixel border but still within the rounding; a square fill would
        // colour it.
        QVERIFY(at(2, 2) != t.fillSubtle);
        // The border stays.
        QCOMPARE(at(group->width() / 2, 0), t.line);
    }

    void chipStyle_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("padding");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("line");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("desktop") << false << 24.0 << 8.0 << 12.0 << 16.0 << 6.0;
        QTest::newRow("phone") << true << 32.0 << 12.0 << 14.0 << 20.0 << 8.0;
    }
    void chipStyle()
    {
        QFETCH(bool, phone);
        QFETCH(qreal, height);
        QFETCH(qreal, padding);
        QFETCH(qreal, size);
        QFETCH(qreal, line);
        QFETCH(qreal, radius);
        const RuvoTokens &t = RuvoTokens::clearDeskDark();
        // The style is worked out from a theme alone, so its values can be checked without a
        // widget; the chip built further down then shows that they are used.
        const ButtonStyle s = ruvoChipButtonStyle(*ruvoTheme(t, phone ? RuvoType::phoneSet() : RuvoType::desktopSet()));
        QCOMPARE(s.foreground.normal, t.ink);
        QCOMPARE(s.background.normal, t.surface);
        QCOMPARE(s.border.normal, t.inkFaint);
        QCOMPARE(s.borderWidth, 1.0);
        // A width of 0 sets no least width: the label and the padding decide it, and only the
        // height is fixed from below.
        QCOMPARE(s.minimumSize, QSizeF(0, height));
        QCOMPARE(s.paddingH, padding);
        QCOMPARE(s.text.weight, 500);
        QCOMPARE(s.text.size, size);
        QCOMPARE(s.text.lineHeight(), line);
        QCOMPARE(s.radius, radius);

        // Tap target: the chip itself on the desktop, padded to 48 on the phone.
        ThemeHost host(t, phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        auto *box = new QWidget;
        auto *h = new QHBoxLayout(box);
        auto *chip = new RuvoChipButton(QStringLiteral("Quiet hours"));
        h->addWidget(chip);
        h->addStretch();
        host.hold(box, QSize(400, 100));
        // chipRect() is the part that is drawn, while the widget's own height is the part that
        // takes taps. They are equal on the desktop; on the phone the widget is 48 around a chip
        // of 32, which leaves 16 over.
        QCOMPARE(chip->chipRect().height(), int(height));
        QCOMPARE(chip->height(), phone ? 48 : int(height));
        if (phone) {
            // A tap just above the visible chip still counts.
            QVERIFY(chip->chipRect().top() > 2);
            QSignalSpy clicked(chip, &QPushButton::clicked);
            // A y of 2 lies inside the widget but above the drawn chip, as the check on chipRect()
            // made sure.
            QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() / 2, 2));
            QCOMPARE(clicked.size(), 1);
        }
    }

    // A sample page in both clear-desk sets, written out as PNGs to look at.
    void samplePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << false << false << QStringLiteral("page_chrome_light.png");
        QTest::newRow("dark") << true << false << QStringLiteral("page_chrome_dark.png");
        // The phone row also switches to a pushed page, so this one picture shows the top bar with
        // a back button instead of the embedded header.
        QTest::newRow("phone, pushed") << false << true << QStringLiteral("page_chrome_phone.png");
    }
    void samplePage()
    {
        QFETCH(bool, dark);
        QFETCH(bool, phone);
        QFETCH(QString, file);
        const RuvoTokens &t = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
        ThemeHost host(t, phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        const QSize window = phone ? QSize(390, 860) : QSize(900, 860);

        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(0, 24, 0, 0);
        col->setSpacing(0);
        auto *chips = new QWidget;
        auto *chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 24);
        chipRow->setSpacing(8);
        QStringList chipLabels{QStringLiteral("Edit photo"), QStringLiteral("Notifications"),
                               QStringLiteral("Quiet hours"), QStringLiteral("Appearance"), QStringLiteral("Security")};
        // A QHBoxLayout does not wrap, so the narrow window gets just the first three chips.
        if (phone)
            chipLabels = chipLabels.mid(0, 3);
        for (const QString &c : chipLabels)
            chipRow->addWidget(new RuvoChipButton(c));
        chipRow->addStretch();
        col->addWidget(chips);

        auto *status = new QLabel(QStringLiteral("Ada Lovelace"));
        setTextRole(status, TextRole::meta, Token::inkMuted);
        col->addWidget(new SettingsSection(
            {QStringLiteral("Profile"),
             {new SettingsGroup({new SettingsRow({QStringLiteral("Display name"), {}, status}),
                                 new SettingsRow({.title = QStringLiteral("Status"),
                                                  .subtitle = QStringLiteral("In a meeting until 15:00"),
                                                  .trailing = new QLabel(QStringLiteral("Edit")),
                                                  .onTap = [] {}})})}}));
        // The chosen segment matches the tokens of the picture: value 2 is "Dark" and 1 is
        // "Light".
        auto *theme = new RuvoSegments<int>(
            {{0, QStringLiteral("System")}, {1, QStringLiteral("Light")}, {2, QStringLiteral("Dark")}}, dark ? 2 : 1,
            [](const int &) {}, QStringLiteral("Theme"));
        auto *layout = new RuvoSegments<int>(
            {{0, QStringLiteral("Clear desk")}, {1, QStringLiteral("Classic")}}, 0, [](const int &) {},
            QStringLiteral("Layout"));
        auto *signIn = new RuvoSegments<int>(
            {{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Join workspace")}}, 0, [](const int &) {},
            QStringLiteral("Sign in or join"), true);
        auto *locked = new RuvoSegments<int>({{0, QStringLiteral("Daily")}, {1, QStringLiteral("Weekly")}}, 0, nullptr,
                                             QStringLiteral("Digest"));
        // The last value of the first two rows is their stacked flag, set to phone: the control
        // goes below the text on the narrow window and beside it on the desktop. The sign-in row
        // is stacked in both.
        col->addWidget(new SettingsSection(
            {QStringLiteral("Appearance"),
             {new SettingsGroup(
                 {new SettingsRow({QStringLiteral("Theme"), {}, theme, {}, phone}),
                  new SettingsRow({QStringLiteral("Layout"),
                                   QStringLiteral("Clear desk keeps one pane in front"),
                                   layout,
                                   {},
                                   phone}),
                  new SettingsRow({.title = QStringLiteral("Sign-in choice"), .trailing = signIn, .stacked = true}),
                  new SettingsRow({QStringLiteral("Digest"), QStringLiteral("Set by your workspace"), locked})})},
             QStringLiteral("A choice applies at once and stays on this device, also after you sign out.")}));
        auto *sw = new QCheckBox;
        setSwitchLook(sw);
        sw->setChecked(true);
        auto *pw = new QPushButton(QStringLiteral("Change"));
        col->addWidget(new SettingsSection(
            {QStringLiteral("Security"),
             {new SettingsGroup({new SettingsRow({QStringLiteral("Authenticator app"),
                                                  QStringLiteral("Required by your workspace"), sw}),
                                 new SettingsRow({QStringLiteral("Password"), {}, pw})})}}));
        col->addStretch();

        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the column take the viewport's width instead of its own size hint; the centring and
        // the gutters depend on that.
        scroll->setWidgetResizable(true);
        scroll->setWidget(new PageColumn(content, 680));
        scroll->viewport()->setAutoFillBackground(false);
        // Must come after setWidget(), which turns this fill on. With it off here and on the
        // viewport, the page's canvas shows through at the sides, where the pixel checks look.
        scroll->widget()->setAutoFillBackground(false);
        auto *page = host.hold(new RuvoPage({.title = QStringLiteral("You"),
                                             .barTitle = QStringLiteral("Account & security"),
                                             .meta = QStringLiteral("3 devices"),
                                             .actions = {new RuvoHeaderButton(QStringLiteral("Refresh"), [] {})},
                                             .body = scroll,
                                             .embedded = !phone}),
                               window);
        // Only the pushed page gets a handler, and with it a back button.
        if (phone)
            page->setOnBack([] {});
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Keyboard focus on the theme control, hover on nothing.
        theme->segment(theme->selectedIndex())->setFocus();

        const QImage img = host.grab().toImage();
        // The pictures go next to the test program, and one that cannot be saved fails the test.
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(file);
        QVERIFY(img.save(path));
        qInfo("wrote %s", qPrintable(path));

        // The page shows canvas at both sides of the column, and the header's line when embedded.
        const qreal dpr = img.devicePixelRatio();
        const int w = window.width();
        // At x = 10 the point is inside the phone's gutter of 16 and well inside the desktop's
        // free side of 110, so no content can be there in either.
        QCOMPARE(img.pixelColor(int(10 * dpr), int(300 * dpr)), t.canvas);
        if (!phone) {
            QCOMPARE(img.pixelColor(int((w - 10) * dpr), int(300 * dpr)), t.canvas);
            // Row 47 is the last of the 48 tall header, and x = 450 is the middle of the window.
            // The phone picture is left out, as its pushed bar has no such line.
            QCOMPARE(img.pixelColor(int(450 * dpr), int(47 * dpr)), t.line);
        }
        // The phone's column fills the scroll area's viewport less the 16-pixel gutters.
        const QRect groupBox = in(content->findChildren<SettingsGroup *>().first(), page);
        // The viewport's width is used and not the window's 390, because a scroll bar may take a
        // part of it. On the desktop the column is at its maximum, so it starts at (900 - 680) / 2
        // = 110.
        const int columnWidth = phone ? scroll->viewport()->width() - 32 : 680;
        QCOMPARE(groupBox.left(), phone ? 16 : (w - columnWidth) / 2);
        QCOMPARE(groupBox.width(), columnWidth);
        QCOMPARE(img.pixelColor(int((groupBox.left() + 4) * dpr), int((groupBox.top() + 20) * dpr)), t.surface);
    }

    void followsThemeChange()
    {
        ThemeHost host;
        auto *row = new SettingsRow({QStringLiteral("Name"), {}, new QLabel(QStringLiteral("Ada"))});
        auto *section = new SettingsSection({QStringLiteral("Profile"), {new SettingsGroup({row})}});
        auto *page = host.hold(new RuvoPage({.title = QStringLiteral("You"), .body = section, .embedded = true}),
                               QSize(700, 400));
        QCOMPARE(page->bar()->height(), 48);
        QCOMPARE(row->height(), 44);
        // Changes colours and sizes together on a page already on screen; nothing is built again,
        // so every part has to take up the new theme by itself.
        host.setSets(RuvoTokens::clearDeskDark(), RuvoType::phoneSet());
        // The page comes first, since its layout decides the space the section gets; the section's
        // own layout then follows.
        page->layout()->activate();
        section->layout()->activate();
        // The window is still 700 wide, so the taller bar comes from the phone type set and not
        // from the width.
        QCOMPARE(page->bar()->height(), 56);
        // The size hint is checked, not the height, so the result does not depend on how the fixed
        // window shares out its space.
        QCOMPARE(row->sizeHint().height() >= 56, true);
        // (3, 3) is in the bar's left padding, clear of the title.
        QCOMPARE(pixel(page, QPoint(3, 3)), RuvoTokens::clearDeskDark().canvas);
        QCOMPARE(row->titleLabel()->palette().color(QPalette::WindowText), RuvoTokens::clearDeskDark().ink);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPageChrome)
#include "tst_page_chrome.moc"
