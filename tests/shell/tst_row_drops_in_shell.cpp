// Files dropped on a conversation's row in the signed-in window: the classic sidebar's tiles take
// them as the other lists' rows do, and on the phone only the current tab's rows take them.
#include "compose/sharing/ui/conversation_drop.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "kit/ui/post_frame.h"
#include "lists/classic/ui/classic_sidebar.h"
#include "lists/classic/ui/classic_tile.h"
#include "shell/signed_in_window.h"
#include "shell/ui/classic_screen.h"
#include "shell/ui/phone_shell.h"
#include "support/changes.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A server with one user in one channel. The classic appearance is used only by the tile test; as
// a member of the world, it outlives the window that is given its address.
struct World {
    testing::WorkspaceServer server;
    QString alice, general;
    // The last argument is a coroutine that returns at once, so whatever the controller hands it
    // is stored nowhere.
    AppearanceController classic{RuvoAppearance::light, RuvoLayout::classic, Brightness::light,
                                 [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; }};
    World()
    {
        // Ends the whole run. A QVERIFY here would only leave the constructor, and the test would
        // go on against a server that does not listen.
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice}, false, alice);
    }
};

// Both are needed before rows are looked for: the drafts are in and the state is no longer
// loading.
bool ready(SignedInWindow &w) { return w.shell->state()->draftsReady() && !w.shell->state()->loading(); }

// Drag events reach a widget's filters only during a real drag; hand them to the row's filter.
bool dragOver(ConversationRowDrop *drop, QWidget *row, QMimeData *data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so an accepted event at the end can only be the filter's doing.
    enter.setAccepted(false);
    // Called through QObject, where eventFilter is public; the call is virtual and still lands in
    // the drop's own override.
    static_cast<QObject *>(drop)->eventFilter(row, &enter);
    return enter.isAccepted();
}

// Without RUVO_DATA_DIR the picture goes to the current directory.
QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath())).filePath(name);
}

} // namespace

class TestRowDropsInShell : public QObject {
    Q_OBJECT
private slots:
    // A classic tile lights up under files and a drop opens the send-to sheet for its channel.
    void classicTileTakesFiles()
    {
        World world;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.txt"));
        {
            // The inner scope closes the file, so its text is on disk before its path is offered
            // as a drop.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the plan");
        }
        SignedInWindow w(world.server, world.alice, QSize(1080, 760), &world.classic);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ClassicConversationTile *tile = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                frames();
                // Tiles are named by channel id, so this finds the one for #general whatever else
                // the sidebar lists.
                return (tile = w.window.findChild<ClassicConversationTile *>(QStringLiteral("classic-tile-")
                                                                             + world.general));
            },
            10000));
        ConversationRowDrop *drop = ConversationRowDrop::of(tile);
        QVERIFY(drop);
        QCOMPARE(drop->channel().id(), world.general);
        QVERIFY(drop->isEnabled());

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(path)});
        QVERIFY(dragOver(drop, tile, &files));
        QVERIFY(drop->isHighlighted());
        // Taken between the enter and the drop, while the row is lit.
        QVERIFY(w.window.grab().save(shotPath(QStringLiteral("classic-tile-drop.png"))));

        // The filter's answer to the drop is not looked at; the proof is the sheet that follows,
        // titled with the channel of the tile that was hit.
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject *>(drop)->eventFilter(tile, &dropped);
        SendToSheet *sheet = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (sheet = w.window.findChild<SendToSheet *>()); }, 10000));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("send-to-title"))->text(),
                 QStringLiteral("Send to #general"));
    }

    // The phone layout's rows take files only on the tab shown.
    void phoneRowsTakeFilesOnlyOnTheCurrentTab()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(420, 860));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The phone shell is waited for as well as the data, because the pointer taken from it
        // next is used unchecked.
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        PhoneShell *phone = w.shell->phone();
        phone->select(PhoneTab::chats);
        ConversationRowDrop *drop = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                frames();
                // The search stays inside the slot of the chats tab: a row for the same channel on
                // another tab could carry the same name, and its drop would answer for the wrong
                // gate.
                QWidget *slot = phone->findChild<QWidget *>(QStringLiteral("phone-tab-slot-chats"));
                return slot
                       && (drop = slot->findChild<ConversationRowDrop *>(QStringLiteral("row-drop-") + world.general));
            },
            10000));
        QVERIFY(phone->gateOf(PhoneTab::chats)->open());
        QVERIFY(drop->isEnabled());

        // The drop found on the chats tab is kept over the switch. Its row stays alive behind the
        // inbox, so it has to be turned off and cannot count on being destroyed.
        phone->select(PhoneTab::inbox);
        QVERIFY(QTest::qWaitFor([&] {
            frames();
            return !phone->gateOf(PhoneTab::chats)->open();
        }));
        QVERIFY(phone->gateOf(PhoneTab::inbox)->open());
        // Checked without a retry once the gate is seen closed: the row's drop has to be off by
        // the time its gate is.
        QVERIFY(!drop->isEnabled());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestRowDropsInShell)
#include "tst_row_drops_in_shell.moc"
