// The desk frame's parts: the placeholder's texts and buttons, the pane strip's tooltip and
// action, and which columns the frame shows at each width.
#include "kit/theme/icons.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/frame_placeholders.h"
#include "shell/ui/shell_regions.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

// Builds the frame's widgets directly, with no server or signed-in user. Inputs are passed in by
// hand and the results are read from the widgets' own state.
class TestShellFrame : public QObject {
    Q_OBJECT
private slots:
    // The first flag means loading and blanks the placeholder. The second tells whether there are
    // conversations to choose from, which picks between the two texts and decides whether the
    // buttons are offered.
    void placeholderTexts()
    {
        ConversationPlaceholder p;
        int newMessage = 0, createChannel = 0;
        p.set(
            false, false, [&] { ++newMessage; }, [&] { ++createChannel; });
        // The placeholder must be shown: isVisible is false for a child of a hidden parent, so the
        // check on the button further down would otherwise pass without proving anything.
        p.show();
        QCOMPARE(p.title(), QStringLiteral("No conversations yet"));
        QCOMPARE(p.text(), QStringLiteral("Start a direct message or create a channel."));
        QTest::mouseClick(p.findChild<QPushButton *>(QStringLiteral("placeholderNewMessage")), Qt::LeftButton);
        QTest::mouseClick(p.findChild<QPushButton *>(QStringLiteral("placeholderCreateChannel")), Qt::LeftButton);
        QCOMPARE(newMessage, 1);
        QCOMPARE(createChannel, 1);

        // The same widget is set again, so the buttons of the first state have to be hidden, not
        // merely left out.
        p.set(false, true, {}, {});
        QCOMPARE(p.title(), QStringLiteral("Choose a conversation"));
        QCOMPARE(p.text(), QStringLiteral("Pick one in the sidebar, or press Ctrl K to search."));
        QVERIFY(!p.findChild<QPushButton *>(QStringLiteral("placeholderNewMessage"))->isVisible());

        p.set(true, true, {}, {}); // loading: blank
        QCOMPARE(p.title(), QString());
    }

    void paneStripTooltips()
    {
        int shown = 0;
        // A strip with an action offers to show its pane, so the tooltip and the accessible name
        // both start with "Show". The click lands at x 24, the middle of the 48 wide strip.
        PaneStrip folded(RuvoGlyph::saved, QStringLiteral("Saved"), [&] { ++shown; });
        folded.resize(48, 300);
        folded.show();
        QCOMPARE(folded.toolTip(), QStringLiteral("Show Saved"));
        QCOMPARE(folded.accessibleName(), QStringLiteral("Show Saved"));
        QTest::mouseClick(&folded, Qt::LeftButton, {}, QPoint(24, 26));
        QCOMPARE(shown, 1);

        // Folded only for the right pane: the bare label, and a click does nothing.
        PaneStrip automatic(RuvoGlyph::people, QStringLiteral("People"), {});
        automatic.resize(48, 300);
        automatic.show();
        QCOMPARE(automatic.toolTip(), QStringLiteral("People"));
        QCOMPARE(automatic.focusPolicy(), Qt::NoFocus);
        // No counter is compared here: the step passes if clicking a strip without an action goes
        // by harmlessly.
        QTest::mouseClick(&automatic, Qt::LeftButton, {}, QPoint(24, 26));
    }

    // At 1440 the tray and the conversation stand side by side whatever conversationShown says; at
    // 900 that flag picks one of them. The divider appears only between two columns, and a page
    // takes the place of both.
    void frameColumnsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("pageShown");
        QTest::addColumn<bool>("conversationShown");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("conversation");
        QTest::addColumn<bool>("divider");
        QTest::newRow("desktop") << 1440 << false << false << true << true << true;
        QTest::newRow("desktop page") << 1440 << true << false << false << false << false;
        QTest::newRow("mid list") << 900 << false << false << true << false << false;
        QTest::newRow("mid conversation") << 900 << false << true << false << true << false;
    }
    void frameColumnsByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, pageShown);
        QFETCH(bool, conversationShown);
        QFETCH(bool, tray);
        QFETCH(bool, conversation);
        QFETCH(bool, divider);
        // Declared before the shell, which holds a pointer to it, so it is destroyed after the
        // shell.
        ShellRegions regions;
        auto *page = new QLabel(QStringLiteral("page"));
        RuvoShell shell(&regions, {new QWidget, new QWidget, new QWidget, page});
        shell.resize(width, 700);
        // The geometry is computed from the same size the shell was given. If the two differed,
        // the columns would be arranged for another width than the one on screen.
        const ShellGeometry g = ShellGeometry::of(QSizeF(width, 700), false, false);
        shell.arrange(g, pageShown, conversationShown, QStringLiteral("Inbox"), QStringLiteral("You"));
        shell.show();
        QCOMPARE(shell.trayShown(), tray);
        QCOMPARE(shell.conversationShown(), conversation);
        QCOMPARE(shell.pageShown(), pageShown);
        QCOMPARE(shell.trayDivider(), divider);
        // The geometry's width is cut to whole pixels, as widget widths are integers.
        QCOMPARE(shell.regionBox(0)->width(), int(g.sidebarWidth));
        QCOMPARE(shell.regionBox(1)->accessibleName(), QStringLiteral("Inbox"));
        if (pageShown)
            QCOMPARE(shell.regionBox(2)->accessibleName(), QStringLiteral("You"));
    }
};

} // namespace RUVO_TEST_FILE

// These tests create widgets, which need a QApplication, so the guiless main would not do.
RUVO_TEST_MAIN(TestShellFrame)
#include "tst_shell_frame.moc"
