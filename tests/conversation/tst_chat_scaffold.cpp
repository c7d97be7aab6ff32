// The conversation screen offscreen against the test workspace: where the right pane stands at
// each width, Escape and the back control with a pane, the header's texts and actions, the inbox
// slot's place and its Done, and pictures of the screen at three widths in both themes.

#include "attachments/ui/message_attachments.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/conversation_header.h"
#include "conversation/ui/conversation_slot.h"
#include "conversation/ui/flat_controls.h"
#include "conversation/chat_send.h"
#include "conversation/ui/message_actions.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/slot_bar.h"
#include "conversation/ui/thread_pane.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "compose/ui/workspace_composer.h"
#include "conversation_world.h"
#include "support/run_sync.h"
#include "base/async.h"
#include "inbox/needs_you_target.h"
#include "kit/overlay_window.h"
#include "kit/theme_host.h"
#include "kit/theme/ui/chrome.h"
#include "kit/ui/modal.h"
#include "kit/ui/link_text.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/virtual_column.h"
#include "search/ui/workspace_search_view.h"
#include "support/changes.h"
#include "support/shell_panes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QApplication>
#include <QTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

class Names : public ProfilePhotoSource {
public:
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override { throw std::runtime_error("no photo"); }
    QString nameOf(const QString &username) const override
    {
        return username == QLatin1String("bob") ? QStringLiteral("Bob Stone") : username;
    }
};

// Counts Escape presses that reach the window (not taken on the way).
class EscapeSpy : public QObject {
public:
    int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
            ++seen;
        return false;
    }
};

struct Screen {
    ConversationWorld world;
    Names names;
    std::unique_ptr<OverlayWindow> window;
    QPointer<ChatScaffold> scaffold;
    QList<bool> paneReports;
    QList<InboxItemTarget> opened;
    int backs = 0;
    // How the screen's engine opens its socket (the api's when empty).
    ConversationEngine::Connector connector;

    explicit Screen(QSize size = {1000, 700}, RuvoThemePtr theme = fallbackTheme())
        : window(std::make_unique<OverlayWindow>(std::move(theme), size))
    {
        window->show();
        window->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
    }

    ChatScaffold::Args args()
    {
        ChatScaffold::Args a;
        a.api = world.w.api.get();
        a.services = world.services();
        a.photos = &names;
        a.channel = world.channel();
        return a;
    }

    // Pushes the screen as a page of the window's navigator and waits for its history; the panes
    // are the shell's unless others are given.
    ChatScaffold *open(ChatScaffold::Args a, std::optional<ConversationPanes> panes = std::nullopt,
                       bool waitForHistory = true)
    {
        ChatScaffold::Hooks hooks;
        hooks.panes = panes ? std::move(*panes) : shellPanes(a);
        hooks.onRightPane = [this](bool open) { paneReports << open; };
        hooks.onBack = [this] { ++backs; };
        hooks.onOpenInboxItem = [this](const InboxItemTarget &t) { opened << t; };
        hooks.connector = connector;
        window->nav->push([&](QWidget *parent) {
            scaffold = new ChatScaffold(std::move(a), std::move(hooks), parent);
            return scaffold.data();
        });
        if (waitForHistory)
            [&] { QVERIFY(waitUntil([&] { return !scaffold->engine()->loading(); })); }();
        test::deliverChanges();
        return scaffold;
    }

    void openThreadOn(const Message &m)
    {
        scaffold->openThread(m);
        [&] { QVERIFY(waitUntil([&] { return scaffold->threadPane() != nullptr; })); }();
    }
};

// The account's drafts and outbox, open, for a screen that writes.
struct Writing {
    ConversationDrafts drafts;
    MessageOutbox outbox;
    explicit Writing(Screen &sc, bool online = true)
        : drafts(*sc.world.w.api, sc.world.services()), outbox(*sc.world.w.api, sc.world.services())
    {
        runSync(drafts.takeOver());
        runSync(outbox.takeOver());
        outbox.connectionChanged(online);
    }
    ChatScaffold::Args args(Screen &sc)
    {
        ChatScaffold::Args a = sc.args();
        a.drafts = &drafts;
        a.outbox = &outbox;
        return a;
    }
};

QWidget *focused() { return QApplication::focusWidget(); }

QCoro::Task<std::optional<Message>> nothingPicked() { co_return std::nullopt; }

void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/chat-scaffold");
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class TestChatScaffold : public QObject {
    Q_OBJECT
private slots:
    // With drafts and an outbox the screen writes: the full composer sends through them, and the
    // message shows once; a thread gets its own full composer.
    void aScreenThatCanSendHasTheFullComposer()
    {
        Screen sc;
        ConversationDrafts drafts(*sc.world.w.api, sc.world.services());
        runSync(drafts.takeOver());
        MessageOutbox outbox(*sc.world.w.api, sc.world.services());
        runSync(outbox.takeOver());
        outbox.connectionChanged(true);
        ChatScaffold::Args a = sc.args();
        a.drafts = &drafts;
        a.outbox = &outbox;
        ChatScaffold *c = sc.open(std::move(a));
        auto *composer = qobject_cast<WorkspaceComposer *>(c->composer());
        QVERIFY(composer);
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("sent from the screen"));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QVERIFY(waitUntil(
            [&] { return bodiesOf(c->engine()->messages()).count(QStringLiteral("sent from the screen")) == 1; }));
        QVERIFY(waitUntil([&] { return outbox.items().isEmpty(); }));
        QCOMPARE(composer->field()->toPlainText(), QString());
        QCOMPARE(drafts.read(sc.world.channel().id()), QString());

        const Message parent = c->engine()->messages().last();
        sc.openThreadOn(parent);
        QVERIFY(c->threadPane()->findChild<WorkspaceComposer *>());
    }

    // A reply being written when someone deletes the thread's message: the pane closes and the
    // words move to the conversation's composer (after what it held), which takes the keys.
    void aReplyOutlivesItsDeletedThread_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("empty composer") << QString() << QStringLiteral("my half-written reply") << false;
        QTest::newRow("composer in use") << QStringLiteral("a note")
                                         << QStringLiteral("a note\n\nmy half-written reply") << false;
        QTest::newRow("pane in place of the conversation")
            << QString() << QStringLiteral("my half-written reply") << true;
    }
    void aReplyOutlivesItsDeletedThread()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, replacing);
        Screen sc;
        const QString parentId = sc.world.post(1).first();
        Writing writing(sc);
        ChatScaffold::Args a = writing.args(sc);
        if (replacing)
            a.rightPaneMode = RightPaneMode::replace;
        ChatScaffold *c = sc.open(std::move(a));
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        auto *composer = qobject_cast<WorkspaceComposer *>(c->composer());
        QVERIFY(composer);
        if (!before.isEmpty()) {
            composer->field()->setFocus();
            QTest::keyClicks(composer->field(), before);
        }
        sc.openThreadOn(c->engine()->messages().first());
        auto *reply = c->threadPane()->findChild<WorkspaceComposer *>();
        QVERIFY(reply);
        QTRY_VERIFY(reply->field()->hasFocus());
        QTest::keyClicks(reply->field(), QStringLiteral("my half-written reply"));
        QCOMPARE(c->conversationColumn()->isVisible(), !replacing);

        sc.world.conv().deleteMessage(sc.world.bobId, parentId);
        QTRY_VERIFY(!c->engine()->threadParent());
        test::deliverChanges();
        QVERIFY(!c->threadPane());
        QCOMPARE(composer->field()->toPlainText(), after);
        QCOMPARE(writing.drafts.read(sc.world.general), after);
        QCOMPARE(writing.drafts.read(sc.world.general, parentId), QString());
        QCOMPARE(sc.window->bars->text(), ChatScaffold::kReplyKept);
        QCOMPARE(focused(), composer->field());
    }

    // An edit the workspace refuses once the person has left the conversation tells nothing (there
    // is no conversation left to tell it in), and its words wait in that conversation's composer:
    // in the stored draft, or in the composer itself when the conversation is open again by then.
    void anEditRefusedAfterLeavingIsKept_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("elsewhere") << false;
        QTest::newRow("back in the conversation") << true;
    }
    void anEditRefusedAfterLeavingIsKept()
    {
        QFETCH(bool, reopened);
        Screen sc;
        const QString mine = sc.world.ws().postMessage(sc.world.general, sc.world.w.aliceId, QStringLiteral("frist"));
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        auto *actions = c->findChild<MessageActions *>();
        QVERIFY(actions);
        sc.world.w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/messages/*"),
                                 testing::Reply::error(500, QStringLiteral("Edits are resting.")).after(400));
        detach(actions->edit(c->engine()->messages().first()));
        QPlainTextEdit *field = nullptr;
        QTRY_VERIFY((field = sc.window->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"))));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("first"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!sc.window->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField")));
        Route::of(c)->close();
        QTRY_VERIFY(!sc.scaffold);
        ChatScaffold *again = reopened ? sc.open(writing.args(sc)) : nullptr;

        QTRY_COMPARE(writing.drafts.read(sc.world.general), QStringLiteral("first"));
        if (again)
            QCOMPARE(qobject_cast<WorkspaceComposer *>(again->composer())->field()->toPlainText(),
                     QStringLiteral("first"));
        QCOMPARE(sc.window->bars->text(), QString());
        QVERIFY(!sc.window->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField")));
        QCOMPARE(sc.world.conv().findMessage(mine)->body, QStringLiteral("frist"));
    }

    // A deletion or a save for later that fails once the person has left the conversation tells
    // nothing: its notice belongs to the conversation, which is gone. The message stays as it was.
    void anActionRefusedAfterLeavingTellsNothing_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("delete") << true;
        QTest::newRow("save for later") << false;
    }
    void anActionRefusedAfterLeavingTellsNothing()
    {
        QFETCH(bool, deleting);
        Screen sc;
        const QString mine = sc.world.ws().postMessage(sc.world.general, sc.world.w.aliceId, QStringLiteral("mine"));
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        auto *actions = c->findChild<MessageActions *>();
        QVERIFY(actions);
        const Message m = c->engine()->messages().first();
        const QString method = deleting ? QStringLiteral("DELETE") : QStringLiteral("POST");
        const QString path = deleting ? QStringLiteral("/api/messages/*") : QStringLiteral("/api/saved/*");
        sc.world.w.server.script(method, path, testing::Reply::error(500, QStringLiteral("Not now.")).after(400));
        if (deleting) {
            detach(actions->remove(m));
            QAbstractButton *yes = nullptr;
            QTRY_VERIFY((yes = sc.window->findChild<QAbstractButton *>(QStringLiteral("deleteMessage"))));
            yes->click();
        } else {
            detach(actions->save(m));
        }
        // Asked, then left before the answer.
        QTRY_COMPARE(sc.world.w.server.requestCount(method, path), 1);
        Route::of(c)->close();
        QTRY_VERIFY(!sc.scaffold);
        QTRY_COMPARE(sc.world.w.server.delayedAnswers(), 0);
        // Back in the conversation (its history read after the refusal went out): still nothing told.
        ChatScaffold *again = sc.open(writing.args(sc));
        QVERIFY(again);
        test::deliverChanges();
        QCOMPARE(sc.window->bars->text(), QString());
        QVERIFY(sc.world.conv().findMessage(mine));
    }

    // An edit of a message deleted while the dialog was open: the failure is told and the words
    // wait in the composer, as there is no message left to open the dialog for again.
    void anEditOfADeletedMessageIsKept()
    {
        Screen sc;
        const QString mine = sc.world.ws().postMessage(sc.world.general, sc.world.w.aliceId, QStringLiteral("frist"));
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        auto *actions = c->findChild<MessageActions *>();
        QVERIFY(actions);
        detach(actions->edit(c->engine()->messages().first()));
        QPlainTextEdit *field = nullptr;
        QTRY_VERIFY((field = sc.window->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"))));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("first"));
        sc.world.conv().deleteMessage(sc.world.w.aliceId, mine);
        QTRY_VERIFY(c->engine()->messages().isEmpty());
        QTest::keyClick(field, Qt::Key_Return);

        QTRY_COMPARE(sc.window->bars->text(), QStringLiteral("Message not found."));
        QTRY_VERIFY(!sc.window->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField")));
        QCOMPARE(qobject_cast<WorkspaceComposer *>(c->composer())->field()->toPlainText(), QStringLiteral("first"));
    }

    // While the history loads, the ring stands in for the list, and the messages still waiting in
    // the outbox show under it; once loaded they stand at the end of the list, once.
    void unsentMessagesShowWhileTheHistoryLoads()
    {
        Screen sc;
        sc.world.post(3);
        Writing writing(sc, false);
        runSync(
            writing.outbox.enqueue({}, QStringLiteral("waiting to go"), sc.world.general, QStringLiteral("general")));
        const QString clientId = writing.outbox.items().first().clientId();
        sc.world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 600);
        ChatScaffold *c = sc.open(writing.args(sc), std::nullopt, false);
        QVERIFY(c->engine()->loading());
        const auto pendingRow = [&]() -> QWidget * {
            for (QWidget *w : c->findChildren<QWidget *>(QStringLiteral("pending-") + clientId))
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        const auto visibleRows = [&] {
            int n = 0;
            for (QWidget *w : c->findChildren<QWidget *>(QStringLiteral("pending-") + clientId))
                n += w->isVisible() ? 1 : 0;
            return n;
        };
        QTRY_VERIFY(pendingRow());
        QCOMPARE(visibleRows(), 1);
        QVERIFY(!c->list()->isVisible());

        QTRY_VERIFY(!c->engine()->loading());
        test::deliverChanges();
        QVERIFY(c->list()->isVisible());
        // In the list's own pending view until it is sent, then as a message of the history.
        const auto shown = [&] {
            return visibleRows() + bodiesOf(c->engine()->messages()).count(QStringLiteral("waiting to go"));
        };
        QTRY_COMPARE(shown(), 1);
        QVERIFY(!pendingRow() || c->list()->isAncestorOf(pendingRow()));
        QVERIFY(!c->findChild<QWidget *>(QStringLiteral("loading-pending"))->isVisible());
    }

    // Removing a reaction by keyboard keeps the keys on the message: on the chip that takes the
    // removed one's place or the one before it, and once none is left on the row's "Add reaction".
    void removingAReactionByKeyKeepsTheFocusOnTheMessage_data()
    {
        QTest::addColumn<QStringList>("reactions");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("next"); // the chip that has the keys after, else the toolbar's button
        QTest::newRow("the only one") << QStringList{QStringLiteral("👍")} << QStringLiteral("👍") << QString();
        QTest::newRow("the last of two") << QStringList{QStringLiteral("👍"), QStringLiteral("🎉")} << QStringLiteral("🎉")
                                         << QStringLiteral("👍");
        QTest::newRow("the first of two")
            << QStringList{QStringLiteral("👍"), QStringLiteral("🎉")} << QStringLiteral("👍") << QStringLiteral("🎉");
    }
    void removingAReactionByKeyKeepsTheFocusOnTheMessage()
    {
        QFETCH(QStringList, reactions);
        QFETCH(QString, pressed);
        QFETCH(QString, next);
        Screen sc;
        const QString id = sc.world.post(2).first();
        for (const QString &emoji : reactions)
            sc.world.conv().toggleReaction(sc.world.w.aliceId, id, emoji);
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        test::deliverChanges();
        MessageRow *row = c->list()->rowFor(id);
        QVERIFY(row);
        auto *chip = row->findChild<QAbstractButton *>(QStringLiteral("reaction-") + pressed);
        QVERIFY(chip && chip->isVisible());
        chip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip, Qt::Key_Space);
        QTRY_COMPARE(c->engine()->messages().first().reactions().size(), qsizetype(reactions.size() - 1));
        test::deliverChanges();
        QTRY_VERIFY(!row->findChild<QAbstractButton *>(QStringLiteral("reaction-") + pressed)
                    || !row->findChild<QAbstractButton *>(QStringLiteral("reaction-") + pressed)->isVisible());
        QWidget *now = focused();
        QVERIFY(now);
        if (next.isEmpty()) {
            QCOMPARE(now->objectName(), QStringLiteral("react"));
            QVERIFY(row->toolbar()->isAncestorOf(now));
        } else {
            QCOMPARE(now->objectName(), QStringLiteral("reaction-") + next);
            QVERIFY(row->isAncestorOf(now));
        }
    }

    // A toolbar that moved away under a still pointer never hears it leave (the thread's pane
    // opened beside the list after its "Reply in thread"): once the pointer passes over the row and
    // on, the row lets go of its highlight and toolbar.
    void aRowLetsGoOfAToolbarThatMovedAway()
    {
        Screen sc;
        const QString id = sc.world.post(2).last();
        ChatScaffold *c = sc.open(sc.args());
        test::deliverChanges();
        MessageRow *row = c->list()->rowFor(id);
        QVERIFY(row);
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(row, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QApplication::sendEvent(row->toolbar(), &enter);
        QTRY_VERIFY(row->isActive());
        // No word from the toolbar; the pointer crosses the row and goes on.
        QApplication::sendEvent(row, &enter);
        QApplication::sendEvent(row, &leave);
        QTRY_VERIFY(!row->toolbar()->isActive());
        QVERIFY(!row->isActive());
    }

    // The keys stay on the reaction they are on when someone else's goes before it: the chips
    // move up one place, and Space must not toggle the reaction that took its old place.
    void theFocusedReactionKeepsTheKeysWhenAnotherGoes()
    {
        Screen sc;
        const QString id = sc.world.post(2).first();
        sc.world.conv().toggleReaction(sc.world.bobId, id, QStringLiteral("👍"));
        sc.world.conv().toggleReaction(sc.world.w.aliceId, id, QStringLiteral("🎉"));
        sc.world.conv().toggleReaction(sc.world.w.aliceId, id, QStringLiteral("🚀"));
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        test::deliverChanges();
        MessageRow *row = c->list()->rowFor(id);
        QVERIFY(row);
        auto *party = row->findChild<QAbstractButton *>(QStringLiteral("reaction-🎉"));
        QVERIFY(party && party->isVisible());
        party->setFocus(Qt::TabFocusReason);

        sc.world.conv().toggleReaction(sc.world.bobId, id, QStringLiteral("👍"));
        QTRY_COMPARE(c->engine()->messages().first().reactions().size(), qsizetype(2));
        test::deliverChanges();
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), QStringLiteral("reaction-🎉"));
        QVERIFY(row->isAncestorOf(focused()));
    }

    // A reply that someone deletes while the keys are on it (its toolbar's button, or one of its
    // reaction chips): the screen goes on, and the keys go to the thread's composer.
    void aFocusedReplyDeletedByOthers_data()
    {
        QTest::addColumn<QString>("on");
        QTest::newRow("its toolbar") << QStringLiteral("more");
        QTest::newRow("a reaction chip") << QStringLiteral("reaction-👍");
    }
    void aFocusedReplyDeletedByOthers()
    {
        QFETCH(QString, on);
        Screen sc;
        const QString parentId = sc.world.post(1).first();
        testing::PostOptions o;
        o.parentId = parentId;
        sc.world.conv().postMessage(sc.world.general, sc.world.bobId, QStringLiteral("r1"), o);
        const QString r2 = sc.world.conv().postMessage(sc.world.general, sc.world.bobId, QStringLiteral("r2"), o);
        sc.world.conv().toggleReaction(sc.world.w.aliceId, r2, QStringLiteral("👍"));
        Writing writing(sc);
        ChatScaffold *c = sc.open(writing.args(sc));
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        sc.openThreadOn(c->engine()->messages().first());
        QTRY_COMPARE(c->engine()->threadReplies().size(), qsizetype(2));
        test::deliverChanges();
        auto *row = c->threadPane()->findChild<MessageRow *>(QStringLiteral("thread-row-") + r2);
        QVERIFY(row);
        QAbstractButton *key =
            on == QLatin1String("more") ? row->toolbar()->button(on) : row->findChild<QAbstractButton *>(on);
        QVERIFY(key);
        key->setFocus(Qt::TabFocusReason);
        QVERIFY(key->hasFocus());

        QPointer<MessageRow> gone(row);
        sc.world.conv().deleteMessage(sc.world.bobId, r2);
        QTRY_COMPARE(c->engine()->threadReplies().size(), qsizetype(1));
        test::deliverChanges();
        QTRY_VERIFY(!gone);
        QCOMPARE(focused(), c->threadPane()->findChild<WorkspaceComposer *>()->field());
    }

    // Stored drafts that cannot be read: the composer says so and offers to set them aside, which
    // keeps what was typed and lets it send again.
    void unreadableDraftsAreSetAsideFromTheComposer()
    {
        Screen sc;
        ConversationDrafts probe(*sc.world.w.api, sc.world.services());
        sc.world.storage.unreadable.insert(probe.storageKey());
        ConversationDrafts drafts(*sc.world.w.api, sc.world.services());
        runSync(drafts.takeOver());
        MessageOutbox outbox(*sc.world.w.api, sc.world.services());
        runSync(outbox.takeOver());
        ChatScaffold::Args a = sc.args();
        a.drafts = &drafts;
        a.outbox = &outbox;
        ChatScaffold *c = sc.open(std::move(a));
        auto *composer = qobject_cast<WorkspaceComposer *>(c->composer());
        QVERIFY(composer);
        auto *action = composer->findChild<QPushButton *>(QStringLiteral("composerStatusAction"));
        QVERIFY(action && action->isVisible());
        QCOMPARE(action->text(), ConversationDrafts::kSetAside);
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("typed meanwhile"));
        action->setFocus(Qt::TabFocusReason);
        QTest::keyClick(action, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return drafts.isLoaded(); }));
        test::deliverChanges();
        QVERIFY(!action->isVisible());
        QVERIFY(!drafts.notice());
        QCOMPARE(drafts.read(sc.world.channel().id()), QStringLiteral("typed meanwhile"));
        QCOMPARE(sc.world.storage.asideKeys, QStringList{drafts.storageKey()});
    }

    void paneWidthSwitchPoints_data()
    {
        QTest::addColumn<RightPaneMode>("mode");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("pane");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("auto keeps 480 beside") << RightPaneMode::automatic << 850.0 << 370.0 << false;
        QTest::newRow("auto one short") << RightPaneMode::automatic << 849.0 << 370.0 << true;
        QTest::newRow("side when narrow") << RightPaneMode::side << 500.0 << 370.0 << false;
        QTest::newRow("replace when wide") << RightPaneMode::replace << 2000.0 << 340.0 << true;
    }
    void paneWidthSwitchPoints()
    {
        QFETCH(RightPaneMode, mode);
        QFETCH(double, width);
        QFETCH(double, pane);
        QFETCH(bool, replaces);
        QCOMPARE(rightPaneReplaces(mode, width, pane), replaces);
    }

    // The screen itself follows the switch point as it is resized, keeps the column built, and
    // tells its owner once per change, after the frame.
    void paneFollowsWidth()
    {
        Screen s({850, 600});
        QStringList ids = s.world.post(5);
        auto a = s.args();
        a.paneWidth = 370;
        a.rightPaneMode = RightPaneMode::automatic;
        ChatScaffold *c = s.open(a);
        QVERIFY(c);
        s.openThreadOn(c->engine()->messages().first());
        QCOMPARE(c->width(), 850);
        QVERIFY(!c->paneReplacing());
        QVERIFY(c->conversationColumn()->isVisible());
        QCOMPARE(c->paneBox()->geometry(), QRect(850 - 370, 0, 370, c->height()));
        QCOMPARE(c->paneBox()->accessibleName(), QStringLiteral("Thread"));
        // The conversation and its pane are regions of the screen, each named.
        QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(c->paneBox());
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(c->conversationColumn());
        QVERIFY(pane && column);
        QCOMPARE(pane->role(), QAccessible::ComplementaryContent);
        QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("Thread"));
        QCOMPARE(column->role(), QAccessible::Grouping);
        QCOMPARE(column->text(QAccessible::Name), c->args().channel.label());
        flushFrameCallbacks();
        QCOMPARE(s.paneReports, QList<bool>{true});

        s.window->resize(849, 600);
        QTRY_VERIFY(c->paneReplacing());
        QVERIFY(!c->conversationColumn()->isVisible());
        QCOMPARE(c->paneBox()->geometry(), c->rect());
        flushFrameCallbacks();
        QCOMPARE(s.paneReports, QList<bool>{true}); // still a pane: nothing new to tell
    }

    // Messages that arrive while the person reads further up count on the new-messages button;
    // the button, or scrolling down by hand, brings the view to the end, which takes the count
    // away and marks the conversation read. The button had stayed with its count at the end.
    void arrivalsSeenAtTheEndClearTheCount()
    {
        Screen s;
        s.world.post(80);
        s.open(s.args());
        const int gets = s.world.historyGets();
        ConversationEngine *e = s.scaffold->engine();
        VirtualColumn *col = s.scaffold->list()->column();
        auto *button = s.scaffold->findChild<QPushButton *>(QStringLiteral("new-messages"));
        QVERIFY(button);
        QVERIFY(waitUntil([&] { return col->maxExtent() > 300; }));
        // Connected, with the quiet reload of the subscription done.
        QVERIFY(waitUntil([&] {
            return e->socketStatus() == ConversationEngine::kOnline && s.world.historyGets() > gets && !e->reloading();
        }));

        for (const bool byButton : {true, false}) {
            // A scroll to the end asked for before (the reload's) goes first, as it would on screen.
            flushFrameCallbacks();
            col->jumpTo(0);
            QVERIFY(waitUntil([&] { return !s.scaffold->list()->nearEnd(); }));
            const QString arrived = s.world.ws().postMessage(s.world.general, s.world.bobId, QStringLiteral("new"));
            QVERIFY(waitUntil([&] { return e->hasSeen(arrived) && button->isVisible(); }));
            QCOMPARE(e->unseen(), 1);
            QCOMPARE(button->text(), QStringLiteral("1 new message"));
            const int marks = s.world.readMarks();

            if (byButton)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                col->jumpTo(col->maxExtent());
            QVERIFY(waitUntil([&] { return s.scaffold->list()->nearEnd(); }));
            QVERIFY(waitUntil([&] { return e->unseen() == 0 && !button->isVisible(); }));
            QVERIFY(waitUntil([&] { return s.world.readMarks() > marks; }));
        }
    }

    // A burst from the socket that the view follows, from just short of the end: while the
    // engine holds part of it for later turns the screen follows once a frame, on a clock that
    // stands here; the burst's end shows at once all the same, and the view goes to its last
    // message.
    void aFollowedBurstShowsItsEndAtOnce()
    {
        Screen s;
        s.world.post(30);
        SocketPtr socket;
        s.connector = [&](QString id) -> QCoro::Task<SocketPtr> {
            QCoro::Task<SocketPtr> connecting = s.world.w.api->connect(std::move(id));
            SocketPtr made = co_await std::move(connecting);
            socket = made;
            co_return made;
        };
        s.open(s.args());
        ConversationEngine *e = s.scaffold->engine();
        MessageList *list = s.scaffold->list();
        VirtualColumn *col = list->column();
        QVERIFY(waitUntil([&] { return socket && e->caughtUpLive() && col->maxExtent() > 300; }));
        flushFrameCallbacks();
        col->jumpTo(col->maxExtent() - 40);
        QVERIFY(waitUntil([&] { return list->nearEnd() && !list->endPin()->pinned(); }));
        test::deliverChanges();

        const int burst = 3 * ConversationEngine::kSocketItemsPerTurn + 17;
        const Message model = e->messages().last();
        for (int i = 0; i < burst; ++i) {
            Message::Data d = model.data();
            d.id = QStringLiteral("b%1").arg(i);
            d.body = QStringLiteral("burst %1").arg(i);
            d.createdAt = Timestamp::fromUs(model.createdAt().us + qint64(i + 1) * 1000);
            emit socket->messageReceived(Message(d));
        }
        QVERIFY(e->socketItemsWaiting() > 0);
        QVERIFY(waitUntil([&] { return e->socketItemsWaiting() == 0; }));
        test::deliverChanges();
        QCOMPARE(idsOf(list->input().messages), idsOf(e->messages()));
        QCOMPARE(list->input().messages.last().id(), QStringLiteral("b%1").arg(burst - 1));
        QVERIFY(waitUntil([&] { return col->maxExtent() - col->offset() < 1; }));
    }

    // Very large bodies arriving in one burst of socket frames: a turn of the event loop parses
    // one of them or lays out the start of one, never more, whether the view follows them as
    // they come or goes to them afterwards by the new-messages button (all their rows at once);
    // the small messages among them come in order, those together in one turn, and the burst's
    // end shows.
    void aBurstOfVeryLargeBodiesTakesATurnEach_data()
    {
        QTest::addColumn<bool>("followed");
        QTest::newRow("followed") << true;
        QTest::newRow("gone to afterwards") << false;
    }
    void aBurstOfVeryLargeBodiesTakesATurnEach()
    {
        QFETCH(bool, followed);
        Screen s;
        s.world.post(30);
        SocketPtr socket;
        s.connector = [&](QString id) -> QCoro::Task<SocketPtr> {
            QCoro::Task<SocketPtr> connecting = s.world.w.api->connect(std::move(id));
            SocketPtr made = co_await std::move(connecting);
            socket = made;
            co_return made;
        };
        s.open(s.args());
        ConversationEngine *e = s.scaffold->engine();
        MessageList *list = s.scaffold->list();
        VirtualColumn *col = list->column();
        QVERIFY(waitUntil([&] { return socket && e->caughtUpLive() && col->maxExtent() > 300; }));
        flushFrameCallbacks();
        QVERIFY(waitUntil([&] { return list->nearEnd(); }));
        if (!followed) {
            list->endPin()->userScrolled();
            col->jumpTo(col->minExtent());
            QVERIFY(waitUntil([&] { return !list->nearEnd(); }));
        }

        const qsizetype large = 300'000; // a whole turn's frame
        int turn = 0;
        QHash<int, int> heavy; // large bodies parsed or laid out from their start, by turn
        QHash<QString, int> smallAt;
        int starts = LinkText::longStarts();
        connect(socket.get(), &RuvoSocket::messageReceived, this, [&](const Message &m) {
            if (m.body().size() >= large)
                ++heavy[turn];
            else
                smallAt[m.id()] = turn;
        });
        QObject ticks;
        std::function<void()> tick = [&] {
            heavy[turn] += LinkText::longStarts() - starts;
            starts = LinkText::longStarts();
            ++turn;
            QMetaObject::invokeMethod(&ticks, tick, Qt::QueuedConnection);
        };
        tick();

        const QString seed = s.world.ws().postMessage(s.world.general, s.world.bobId, QStringLiteral("seed"));
        QVERIFY(waitUntil([&] { return e->hasSeen(seed); }));
        const QStringList ids{"big0", "s0", "s1", "s2", "big1", "big2", "s3", "big3"};
        for (const QString &id : ids) {
            json::Object m = s.world.ws().message(seed);
            m["id"] = json::value(id);
            m["body"] = json::value(id.startsWith(u'b') ? QStringLiteral("%1 is a very long note of the build, %2\n")
                                                              .arg(id, QTest::currentDataTag())
                                                              .repeated(large / 40)
                                                        : id);
            json::Object frame;
            frame["type"] = "message";
            frame["channel_id"] = json::value(s.world.general);
            frame["message"] = std::move(m);
            QCOMPARE(s.world.w.server.sendRaw(json::toQString(frame)), 1);
        }
        QVERIFY(waitUntil([&] { return e->hasSeen(ids.last()); }, 60'000));
        QCOMPARE(idsOf(e->messages()).mid(e->messages().size() - ids.size()), ids);
        if (!followed) {
            auto *button = s.scaffold->findChild<QPushButton *>(QStringLiteral("new-messages"));
            QVERIFY(waitUntil([&] { return button && button->isVisible() && !list->rowFor(ids.first()); }));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(waitUntil([&] {
            MessageRow *last = list->rowFor(ids.last());
            return last && last->isVisible() && col->maxExtent() - col->offset() < 1;
        }));
        for (auto it = heavy.cbegin(); it != heavy.cend(); ++it)
            QVERIFY2(it.value() <= 1, qPrintable(QStringLiteral("%1 in turn %2").arg(it.value()).arg(it.key())));
        QCOMPARE(smallAt.value("s0"), smallAt.value("s2"));
    }

    // Escape closes a replacing thread; the conversation comes back where it was, with the
    // composer's text and focus. With no pane, Escape passes on.
    void escapeRestoresScrollAndFocus()
    {
        Screen s({700, 500});
        s.world.post(80);
        auto a = s.args();
        a.rightPaneMode = RightPaneMode::replace;
        ChatScaffold *c = s.open(a);
        QVERIFY(c);
        QTRY_VERIFY(c->list()->column()->metrics().maxExtent > 400);
        auto *composer = qobject_cast<QLineEdit *>(c->composer());
        QVERIFY(composer);
        composer->setFocus();
        QTest::keyClicks(composer, QStringLiteral("half a thought"));
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        // The connection's reload is over, so nothing moves the list but the test.
        s.world.settle(*c->engine());
        QVERIFY(waitForStillness());
        c->list()->endPin()->userScrolled();
        c->list()->column()->jumpTo(300);
        QTRY_COMPARE(c->list()->column()->offset(), 300.0);

        EscapeSpy spy;
        s.window->installEventFilter(&spy);
        QTest::keyClick(composer, Qt::Key_Escape);
        QCOMPARE(spy.seen, 1); // nothing open: not the screen's

        s.openThreadOn(c->engine()->messages().at(10));
        QVERIFY(c->paneReplacing());
        QVERIFY(!c->conversationColumn()->isVisible());
        QWidget *inPane = QApplication::focusWidget();
        QVERIFY(!inPane || !c->conversationColumn()->isAncestorOf(inPane));
        c->threadPane()->setFocus();
        QTest::keyClick(c->threadPane(), Qt::Key_Escape);
        QCOMPARE(spy.seen, 1); // taken by the screen
        QVERIFY(!c->paneShown());
        QVERIFY(c->conversationColumn()->isVisible());
        QCOMPARE(c->list()->column()->offset(), 300.0);
        QCOMPARE(composer->text(), QStringLiteral("half a thought"));
        QCOMPARE(QApplication::focusWidget(), composer);
        s.window->removeEventFilter(&spy);
    }

    // The back control: while a pane replaces the conversation the route refuses to pop and the
    // pane closes; the next press leaves the conversation.
    void backClosesReplacingPaneFirst()
    {
        Screen s({400, 700}, ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        s.world.post(3);
        auto a = s.args();
        a.showBack = true;
        a.phone = true;
        a.compactHeader = true;
        a.pageRoute = true;
        a.rightPaneMode = RightPaneMode::replace;
        ChatScaffold *c = s.open(a);
        QVERIFY(c);
        QCOMPARE(s.window->nav->depth(), 2);
        s.openThreadOn(c->engine()->messages().first());
        auto *back = c->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"));
        QVERIFY(back);
        back->click();
        QVERIFY(!c->paneShown());
        QCOMPARE(s.window->nav->depth(), 2);
        back = c->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"));
        back->click();
        QCOMPARE(s.window->nav->depth(), 1);
    }

    void headerMetaTexts_data()
    {
        QTest::addColumn<HeaderMetaFacts>("facts");
        QTest::addColumn<QString>("text");
        QTest::newRow("one member") << HeaderMetaFacts{.members = 1} << QStringLiteral("1 member");
        QTest::newRow("two members") << HeaderMetaFacts{.members = 2} << QStringLiteral("2 members");
        QTest::newRow("private") << HeaderMetaFacts{.isPrivate = true, .members = 2}
                                 << QStringLiteral("Private · 2 members");
        QTest::newRow("reconnecting") << HeaderMetaFacts{.members = 3, .socketOnline = false}
                                      << QStringLiteral("3 members · Reconnecting");
        QTest::newRow("dm online") << HeaderMetaFacts{.isDm = true, .peerOnline = true} << QStringLiteral("Online now");
        QTest::newRow("dm offline socket") << HeaderMetaFacts{.isDm = true, .socketOnline = false}
                                           << QStringLiteral("Direct conversation · Reconnecting");
        QTest::newRow("guest waiting") << HeaderMetaFacts{.isDm = true, .socketOnline = false, .guestWaiting = true}
                                       << QStringLiteral("Waiting for your guest to open the link");
    }
    void headerMetaTexts()
    {
        QFETCH(HeaderMetaFacts, facts);
        QFETCH(QString, text);
        QCOMPARE(conversationMeta(facts), text);
    }

    // The screen's meta follows its socket: "Reconnecting" until the channel socket is online.
    void headerFollowsSocketAndCall()
    {
        Screen s;
        s.world.post(2);
        ChatScaffold *c = s.open(s.args());
        QVERIFY(c);
        QTRY_COMPARE(c->metaText(), QStringLiteral("2 members"));
        auto a = c->args();
        a.callHere = true;
        c->setArgs(a);
        QCOMPARE(c->metaText(), ConversationHeader::kCallHere);
        auto *call = c->header()->findChild<QAbstractButton *>(QStringLiteral("header-call"));
        QVERIFY(call);
        QCOMPARE(call->text(), ConversationHeader::kJoinCall);
        QVERIFY(c->header()->findChild<QWidget *>(QStringLiteral("header-live-dot")));
    }

    // A rebuild of the header (a new call, a store's change) while a dialog stands over the screen
    // leaves the keyboard in the dialog, even when a header control had focus before it opened.
    void aHeaderRebuildLeavesFocusInADialogAbove()
    {
        Screen s;
        s.world.post(2);
        ChatScaffold *c = s.open(s.args());
        auto *more = c->header()->findChild<QWidget *>(QStringLiteral("header-actions"));
        QVERIFY(more);
        more->setFocus(Qt::TabFocusReason);
        QVERIFY(more->hasFocus());
        auto *panel = new DialogPanel(QStringLiteral("Over the screen"));
        QPushButton *cancel = panel->addAction(QStringLiteral("Cancel"), false);
        const QPointer<Route> route = openDialog(c, panel);
        QTRY_VERIFY(route->isAncestorOf(QApplication::focusWidget()));
        auto a = c->args();
        a.callHere = true;
        c->setArgs(a);
        QCOMPARE(c->metaText(), ConversationHeader::kCallHere);
        QVERIFY(route->isAncestorOf(QApplication::focusWidget()));
        cancel->click();
        QTRY_VERIFY(!route);
    }

    void headerActions_data()
    {
        QTest::addColumn<HeaderActionFacts>("facts");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("channel desktop") << HeaderActionFacts{} << QStringList{"search", "members", "review"};
        QTest::newRow("dm") << HeaderActionFacts{.isDm = true} << QStringList{"search", "members"};
        QTest::newRow("guest") << HeaderActionFacts{.isDm = true, .guest = true, .guestLinksOn = true}
                               << QStringList{"search", "guest-new-link", "guest-end"};
        QTest::newRow("compact with a slot")
            << HeaderActionFacts{.compact = true, .canSchedule = true, .slotCanAct = true}
            << QStringList{"schedule", "info", "inbox-later", "inbox-call", "search", "members", "review"};
        QTest::newRow("shared private channel") << HeaderActionFacts{.mayShare = true, .sharedEnabled = true}
                                                << QStringList{"people-outside", "search", "members", "review"};
    }
    void headerActions()
    {
        QFETCH(HeaderActionFacts, facts);
        QFETCH(QStringList, values);
        QStringList got;
        for (const HeaderAction &a : ruvo::headerActions(facts))
            got << a.value;
        QCOMPARE(got, values);
    }

    void compactToolbarHeight()
    {
        QCOMPARE(ruvo::compactToolbarHeight(20, 16, 1.0), 44);
        QCOMPARE(ruvo::compactToolbarHeight(26, 20.2, 1.0), 47);
        QCOMPARE(ruvo::compactToolbarHeight(26, 20, 1.5), 69);
    }

    // The compact header's title and meta line show nothing once their space is under 24 px.
    void compactHeaderMiddleHidesUnder24()
    {
        FixedHost host(RuvoChrome::phoneTheme(ruvoTheme(RuvoTokens::clearDeskLight())));
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto *header = new ConversationHeader(&host);
        header->setArgs({.title = QStringLiteral("a channel with a rather long name"),
                         .meta = QStringLiteral("12 members"),
                         .compact = true,
                         .showBack = true,
                         .backLabel = QStringLiteral("Inbox"),
                         .onCall = [] {},
                         .actions = {{QStringLiteral("Conversation info"), QStringLiteral("info")}},
                         .onSlotDone = [] {}});
        column->addWidget(header);
        column->addStretch();
        host.resize(390, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *middle = header->findChild<QWidget *>(QStringLiteral("header-middle"));
        QVERIFY(middle);
        QWidget *text = middle->findChild<QWidget *>();
        QTRY_VERIFY(middle->width() >= 24);
        QVERIFY(text->isVisible());
        // The back label, the call, "Done" and the menu leave the middle less than 24 px.
        host.resize(200, 200);
        QTRY_VERIFY(middle->width() < 24);
        QVERIFY(!text->isVisible());
        host.resize(390, 200);
        QTRY_VERIFY(text->isVisible());
        QVERIFY(middle->width() >= 24);
    }

    // A new meta text alone (someone came online, the connection came back) is written into the
    // header's line: its controls stay the same widgets, so a menu or a pane opened from one gives
    // the focus back to it. A change of what the header shows still builds it anew.
    void theHeaderKeepsItsControlsWhenOnlyTheMetaChanges()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *column = new QVBoxLayout(&host);
        auto *header = new ConversationHeader(&host);
        ConversationHeader::Args args{.title = QStringLiteral("general"),
                                      .meta = QStringLiteral("12 members"),
                                      .onCall = [] {},
                                      .actions = {{QStringLiteral("Conversation info"), QStringLiteral("info")}},
                                      .onAction = [](const QString &) {}};
        header->setArgs(args);
        column->addWidget(header);
        host.resize(900, 120);
        host.show();
        const QPointer<QWidget> more = header->findChild<QWidget *>(QStringLiteral("header-actions"));
        QVERIFY(more);
        args.meta = QStringLiteral("12 members · Reconnecting");
        header->setArgs(args);
        QVERIFY(more && header->isAncestorOf(more));
        QCOMPARE(header->metaText(), args.meta);
        auto *meta = header->findChild<ElidedText *>(QStringLiteral("header-meta"));
        QVERIFY(meta && meta->isVisible());
        QCOMPARE(meta->text(), args.meta);
        args.callHere = true;
        header->setArgs(args);
        QVERIFY(!more || !header->isAncestorOf(more));
        QCOMPARE(header->metaText(), ConversationHeader::kCallHere);
    }

    void waitingLabels_data()
    {
        QTest::addColumn<qint64>("sinceMinutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("under a minute") << qint64(0) << QString();
        QTest::newRow("5 min") << qint64(5) << QStringLiteral("waiting 5 min");
        QTest::newRow("2 h") << qint64(125) << QStringLiteral("waiting 2 h");
        QTest::newRow("yesterday evening") << qint64(13 * 60) << QStringLiteral("waiting 1 day");
        QTest::newRow("3 days") << qint64(3 * 24 * 60) << QStringLiteral("waiting 3 days");
    }
    void waitingLabels()
    {
        QFETCH(qint64, sinceMinutes);
        QFETCH(QString, label);
        // Noon local time: 13 hours back is the previous calendar day, though under 24 hours.
        const QDateTime noon(QDate(2026, 6, 11), QTime(12, 0));
        const Timestamp now = Timestamp::fromMs(noon.toMSecsSinceEpoch());
        const Timestamp since = Timestamp::fromUs(now.us - sinceMinutes * 60'000'000LL);
        QCOMPARE(slotWaitingLabel(since, now).value_or(QString()), label);
    }

    // Five queued rows in five channels; the screen opened from the third shows "3 of 5", Done
    // marks it done and opens the fourth; from the last, Done opens the one before.
    void slotCountsAndDoneToNext()
    {
        Screen s;
        ConversationWorld &w = s.world;
        NeedsYouStores stores(w.time, w.time, &w.settings);
        QStringList channels{w.general};
        for (int i = 1; i < 5; ++i)
            channels << w.ws().addChannel(QStringLiteral("room%1").arg(i), {w.w.aliceId, w.bobId});
        for (const QString &ch : channels) {
            w.ws().postMessage(ch, w.bobId, QStringLiteral("@alice look"));
            w.time.advance(Millis(60'000));
        }
        std::shared_ptr<NeedsYouStore> store = stores.needsYouStoreFor(w.w.api.get());
        ChangeNotifier::Listener hold = store->listen(nullptr, [] {});
        const auto queued = [&] { return store->view().open + store->view().older; };
        QVERIFY(waitUntil([&] { return store->snapshot() && queued().size() == 5; }));
        const QList<NeedsYouGroup> queue = queued();

        const auto openAt = [&](int index) {
            auto a = s.args();
            const NeedsYouGroup &row = queue.at(index);
            Channel::Data d = Channel::fromJson(w.conv().channel(row.channelId, w.w.aliceId)).data();
            a.channel = Channel(d);
            a.item = needsYouItemTarget(row);
            a.needsYou = store;
            return s.open(a);
        };

        ChatScaffold *c = openAt(2);
        QVERIFY(c);
        std::optional<ConversationSlot> slot = c->slot();
        QVERIFY(slot);
        QCOMPARE(slot->place.value_or(QString()), QStringLiteral("3 of 5"));
        QVERIFY(slot->inQueue);
        QCOMPARE(slot->previous->rowKey(), queue.at(1).rowKey());
        QCOMPARE(slot->next->rowKey(), queue.at(3).rowKey());
        QVERIFY(c->slotBar()->isVisible());
        QVERIFY(c->slotBar()->lineText().contains(QStringLiteral("3 of 5")));

        auto *done = c->slotBar()->findChild<QAbstractButton *>(QStringLiteral("slot-done"));
        QVERIFY(done);
        done->click();
        QCOMPARE(s.opened.size(), 1);
        QCOMPARE(s.opened.first().rowKey, queue.at(3).rowKey());
        // The row left while shown: the bar says so and offers the nearest remembered row.
        QTRY_COMPARE(c->slot().value_or(ConversationSlot{}).exitWord.value_or(QString()), QStringLiteral("Done"));
        slot = c->slot();
        QCOMPARE(slot->next->rowKey(), queue.at(3).rowKey());

        // The first row has no previous, the last no next; Done on the last opens the one before.
        s.window->nav->pop();
        c = openAt(0);
        QVERIFY(!c->slot()->previous);
        auto *prev = c->slotBar()->findChild<QAbstractButton *>(QStringLiteral("slot-previous"));
        QVERIFY(prev && !prev->isEnabled());
        s.window->nav->pop();
        c = openAt(4);
        QVERIFY(!c->slot()->next);
        s.opened.clear();
        c->finishSlot(false);
        QCOMPARE(s.opened.size(), 1);
        QCOMPARE(s.opened.first().rowKey, queue.at(3).rowKey());
    }

    // The deleted page replaces everything.
    // "Search in this conversation": the workspace search over this conversation alone; the
    // message picked shows in the search-result card, a dismissed search leaves none.
    void searchInThisConversation()
    {
        Screen s;
        s.world.post(2);
        const QString notes = s.world.ws().get<testing::AttachmentsDomain>().upload(
            s.world.bobId, s.world.general, QStringLiteral("notes.pdf"), "%PDF-1.7");
        s.world.ws().postMessage(s.world.general, s.world.bobId, QStringLiteral("The release ships on Friday"),
                                 {.attachmentIds = {notes}});
        ChatScaffold *c = s.open(s.args());
        const auto view = [&] { return s.window->findChild<WorkspaceSearchView *>(); };
        const auto card = [&] { return c->findChild<QWidget *>(QStringLiteral("search-result")); };

        c->headerAction(QStringLiteral("search"));
        QVERIFY(waitUntil([&] { return view() != nullptr; }));
        QTest::keyClick(view()->field(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return view() == nullptr; }));
        QVERIFY(!card());

        c->headerAction(QStringLiteral("search"));
        QVERIFY(waitUntil([&] { return view() != nullptr; }));
        QTest::keyClicks(view()->field(), QStringLiteral("release"));
        s.world.time.advance(Millis(250));
        QVERIFY(waitUntil([&] {
            const auto &results = view()->search()->results();
            return std::any_of(results.begin(), results.end(), [](const WorkspaceSearchPick &p) {
                const auto *r = std::get_if<WorkspaceSearchResult>(&p);
                return r && r->message;
            });
        }));
        const auto &results = view()->search()->results();
        int at = -1;
        for (int i = 0; i < results.size(); ++i)
            if (const auto *r = std::get_if<WorkspaceSearchResult>(&results[i]); r && r->message)
                at = i;
        while (view()->search()->selected() < at)
            QTest::keyClick(view()->field(), Qt::Key_Down);
        QTest::keyClick(view()->field(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return card() && card()->isVisible(); }));
        auto *body = c->findChild<QLabel *>(QStringLiteral("search-result-body"));
        QVERIFY(body);
        QCOMPARE(body->text(), QStringLiteral("The release ships on Friday"));
        // Its files come with it.
        auto *files = card()->findChild<MessageAttachments *>(QStringLiteral("search-result-attachments"));
        QVERIFY(files && files->isVisible());
        QCOMPARE(files->cards().size(), 1);
        QCOMPARE(files->cards().first()->attachment().name(), QStringLiteral("notes.pdf"));
    }

    // The screen only places the other features' screens it is handed: each action asks its own
    // pane, and a screen handed none still shows its history and leaves those actions undone.
    void theScreenAsksThePanesItIsHanded()
    {
        Screen s;
        s.world.post(1);
        QStringList asked;
        std::function<void(const QString &)> openDecision;
        ConversationPanes panes;
        panes.work = [&](ConversationWorkInputs in, QWidget *parent) {
            auto *box = new QWidget(parent);
            box->setObjectName(QStringLiteral("stand-in-work"));
            (new QVBoxLayout(box))->addWidget(in.history(box, {}, nullptr));
            openDecision = in.openDecision;
            ConversationWork work;
            work.widget = box;
            work.showMembers = [&] { asked << QStringLiteral("members"); };
            work.startReview = [&] { asked << QStringLiteral("review"); };
            work.proposeDecision = [&](const Message &m) { asked << QStringLiteral("decision ") + m.body(); };
            work.decisionPane = [&](const QString &id, std::function<void()>, QWidget *parent) -> QWidget * {
                asked << QStringLiteral("pane ") + id;
                return new QLabel(id, parent);
            };
            return work;
        };
        panes.search = [&](QWidget *, Channel channel) {
            asked << QStringLiteral("search ") + channel.name();
            return nothingPicked();
        };
        ChatScaffold *c = s.open(s.args(), panes);
        QCOMPARE(c->workbench()->objectName(), QStringLiteral("stand-in-work"));
        QVERIFY(c->workbench()->isAncestorOf(c->list()));
        QVERIFY(openDecision);
        const Message m = c->engine()->messages().last();
        c->headerAction(QStringLiteral("members"));
        c->headerAction(QStringLiteral("review"));
        c->headerAction(QStringLiteral("search"));
        c->proposeDecision(m);
        openDecision(QStringLiteral("d1"));
        QCOMPARE(asked, (QStringList{"members", "review", "search general", "decision m0", "pane d1"}));
        QCOMPARE(c->pane(), std::optional(RightPane{RightPane::Kind::decision, QStringLiteral("d1")}));
        auto *decision = c->paneBox()->findChild<QLabel *>();
        QVERIFY(decision && decision->isVisible());
        QCOMPARE(decision->text(), QStringLiteral("d1"));

        Screen bare;
        bare.world.post(1);
        ChatScaffold *b = bare.open(bare.args(), ConversationPanes{});
        QVERIFY(!b->workbench());
        QVERIFY(b->list() && b->list()->isVisible());
        const int depth = bare.window->nav->depth();
        for (const char *action : {"members", "review", "search"})
            b->headerAction(QString::fromLatin1(action));
        b->proposeDecision(b->engine()->messages().last());
        b->openDecision(QStringLiteral("d1"));
        test::deliverChanges();
        QCOMPARE(bare.window->nav->depth(), depth);
        QVERIFY(!b->paneShown());
        QVERIFY(!bare.window->findChild<ModalRoute *>());
    }

    // The history costs what changes, however much is loaded: a page read back makes the
    // entries of its messages, an arrival its own row, a new value from the shell (who is
    // connected) none.
    void theHistoryCostsWhatChanges()
    {
        Screen sc;
        const QStringList ids = sc.world.post(460);
        ChatScaffold::Args a = sc.args();
        ChatScaffold *s = sc.open(a);
        MessageList *list = s->list();
        ConversationEngine *e = s->engine();
        const auto shown = [&] { return list->input().messages.size(); };
        list->column()->jumpTo(list->column()->minExtent());
        for (int page = 0; e->hasOlder(); ++page) {
            QVERIFY2(page < 10, qPrintable(QString::number(e->messages().size())));
            // Nothing read and the screen showing it: a page pressed for while the connection's
            // reload ran comes after that reload.
            QVERIFY(waitUntil(
                [&] { return !e->reloading() && e->historyReadsInFlight() == 0 && shown() == e->messages().size(); }));
            const qint64 made = list->entriesMade();
            const qsizetype before = e->messages().size();
            runSync(e->loadOlder());
            QVERIFY(waitUntil([&] { return shown() == e->messages().size(); }));
            QVERIFY2(list->entriesMade() - made <= e->messages().size() - before + 3,
                     qPrintable(QString::number(list->entriesMade() - made)));
        }
        QCOMPARE(shown(), ids.size());

        qint64 made = list->entriesMade();
        sc.world.post(1, QStringLiteral("late "));
        QVERIFY(waitUntil([&] { return shown() == ids.size() + 1; }));
        QVERIFY2(list->entriesMade() - made <= 2, qPrintable(QString::number(list->entriesMade() - made)));

        made = list->entriesMade();
        a.onlineUserIds = {sc.world.bobId};
        s->setArgs(a);
        test::deliverChanges();
        QCOMPARE(list->entriesMade(), made);
    }

    void deletedChannelPage()
    {
        Screen s;
        s.world.post(1);
        ChatScaffold *c = s.open(s.args());
        QVERIFY(c);
        c->engine()->handleChannelDeleted();
        test::deliverChanges();
        QTRY_VERIFY(c->findChild<QWidget *>(QStringLiteral("channel-deleted")));
        QVERIFY(c->findChild<QWidget *>(QStringLiteral("channel-deleted"))->isVisible());
        QVERIFY(!c->conversationColumn()->isVisible());
    }

    void pictures()
    {
        struct Shot {
            const char *name;
            QSize size;
            bool phone;
            bool mid;
        };
        const QList<Shot> shots{{"phone", {400, 760}, true, false},
                                {"mid", {820, 640}, false, true},
                                {"desktop", {1100, 700}, false, false}};
        for (const bool dark : {false, true}) {
            for (const Shot &shot : shots) {
                const RuvoTokens &tokens = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
                Screen s(shot.size, ruvoTheme(tokens, shot.phone ? RuvoType::phoneSet() : RuvoType::desktopSet()));
                s.world.post(12);
                auto a = s.args();
                a.showBack = shot.phone || shot.mid;
                a.hideBack = !a.showBack;
                a.phone = shot.phone;
                a.compactHeader = shot.phone;
                a.backLabel = shot.mid ? std::optional(QStringLiteral("Inbox")) : std::nullopt;
                a.paneWidth = 340;
                a.rightPaneMode = shot.phone || shot.mid ? RightPaneMode::replace : RightPaneMode::automatic;
                ChatScaffold *c = s.open(a);
                QVERIFY(c);
                QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
                test::deliverChanges();
                flushFrameCallbacks();
                const QString base =
                    QString::fromLatin1(shot.name) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
                savePng(s.window.get(), base);
                s.openThreadOn(c->engine()->messages().at(8));
                flushFrameCallbacks();
                savePng(s.window.get(), base + QStringLiteral("-pane"));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestChatScaffold)
#include "tst_chat_scaffold.moc"
