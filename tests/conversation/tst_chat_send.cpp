// Writing in a conversation: a send goes through the draft and the outbox and comes back once;
// what was typed during a send stays; refusals keep the text; thread replies; a send while the
// workspace is down is delivered once after it returns; react, edit, delete and save.

#include "base/async.h"
#include "compose/attachable_file.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "conversation/chat_send.h"
#include "conversation/conversation_world.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// alice's conversation "general" with its drafts, outbox, engine and sender.
struct SendWorld : ConversationWorld {
    // Members are destroyed in reverse order, so the sender goes first, then the engine that was
    // handed the outbox pointer, then the outbox and the drafts. Keep this order when adding a
    // member. Tests also reset or replace the sender alone while the other three live on, which
    // stands for leaving and reopening the conversation.
    std::unique_ptr<ConversationDrafts> drafts;
    std::unique_ptr<MessageOutbox> outbox;
    std::unique_ptr<ConversationEngine> engine;
    std::unique_ptr<ChatSend> send;

    // Both stores finish their take-over before anything uses them, and the sender is built last
    // because its constructor needs the other three.
    SendWorld()
    {
        drafts = std::make_unique<ConversationDrafts>(*w.api, services());
        runSync(drafts->takeOver());
        outbox = std::make_unique<MessageOutbox>(*w.api, services());
        runSync(outbox->takeOver());
        // The test plays the part of the connection here: it reports the workspace as reachable by
        // hand, and one test later reports a drop and a return the same way.
        outbox->connectionChanged(true);
        engine = started({}, outbox.get());
        send = std::make_unique<ChatSend>(*w.api, *drafts, *outbox, *engine, ChatSend::Hooks{}, time);
    }

    // Counts exact matches among the messages the engine has loaded. Returning the number rather
    // than a yes or no lets a test tell a message shown twice from one shown once.
    int shown(const QString &body) { return int(bodiesOf(engine->messages()).count(body)); }
    // The same count taken from the test server's own store, so it shows what was really delivered
    // whatever the client displays. The ids come from that store, which is why the lookup is used
    // without a null check.
    int onServer(const QString &body)
    {
        int n = 0;
        for (const QString &id : conv().messageIds(general))
            n += conv().findMessage(id)->body == body ? 1 : 0;
        return n;
    }
    // Counts requests, not stored messages, so a zero shows that a send was stopped before it
    // reached the network.
    int posts() { return w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages")); }
};

// Keeps the list's order, so comparing the result checks the order of the files as well as their
// names.
QStringList namesOf(const QList<Attachment> &files)
{
    QStringList names;
    for (const Attachment &a : files)
        names << a.name();
    return names;
}

} // namespace

// Each test builds its own SendWorld, so nothing carries over from one to the next. To look at a
// send halfway, a test holds the storage, starts the send in the background, checks or changes
// things, then releases the storage and waits.
class TestChatSend : public QObject {
    Q_OBJECT
private slots:
    void aSendGoesThroughDraftAndOutboxAndShowsOnce()
    {
        SendWorld f;
        f.send->composer().setText(QStringLiteral("  hello there \n"));
        // The draft follows the composer at once and keeps the text exactly as typed. Only the
        // sent body is trimmed: "  hello there \n" arrives as "hello there".
        QCOMPARE(f.drafts->read(f.general), QStringLiteral("  hello there \n"));
        runSync(f.send->send());
        QVERIFY(!f.send->sending());
        QCOMPARE(f.send->composer().text(), QString());
        // A finished send means the message is in the outbox, not that it is delivered, so
        // delivery has to be waited for separately.
        QVERIFY(waitUntil([&] { return f.outbox->items().isEmpty() && f.shown(QStringLiteral("hello there")) == 1; }));
        const QString sent = f.conv().messageIds(f.general).last();
        // The socket's copy of the same message does not show it twice.
        f.syncSocket(*f.engine);
        QCOMPARE(f.shown(QStringLiteral("hello there")), 1);
        QCOMPARE(f.onServer(QStringLiteral("hello there")), 1);
        QCOMPARE(f.drafts->read(f.general), QString());
        const auto *stored = f.conv().findMessage(sent);
        // The stored message carries the id made by the client, 32 characters long.
        QCOMPARE(stored->clientId.size(), 32);
    }

    void nothingIsSentWithoutContentOrDuringASend()
    {
        SendWorld f;
        // Trimming leaves nothing of this text, so no request is made, and the composer keeps the
        // blanks instead of being cleared.
        f.send->composer().setText(QStringLiteral(" \n\t "));
        runSync(f.send->send());
        QCOMPARE(f.posts(), 0);
        QCOMPARE(f.send->composer().text(), QStringLiteral(" \n\t "));

        // A second press while the first send waits for the device is ignored.
        f.send->composer().setText(QStringLiteral("once"));
        // With the storage held, the send cannot finish saving, which keeps it in progress for the
        // second press.
        f.storage.hold();
        auto first = inBackground(f.send->send());
        QVERIFY(f.send->sending());
        auto second = inBackground(f.send->send());
        // The second call is done while the storage is still held, so it returned without waiting
        // for the first. It is dropped, not queued, as the single message on the server confirms
        // below.
        QVERIFY(second->done);
        f.storage.release();
        QVERIFY(waitUntil([&] { return first->done && f.outbox->items().isEmpty(); }));
        QCOMPARE(f.onServer(QStringLiteral("once")), 1);
    }

    // Typed after the sent text while it is being saved, the new text stays and the sent text
    // goes: it stayed in front of it, and the next Enter sent it a second time.
    void textTypedDuringASendStays()
    {
        SendWorld f;
        f.send->composer().setText(QStringLiteral("first"));
        f.storage.hold();
        auto sending = inBackground(f.send->send());
        QVERIFY(f.send->sending());
        // The new text starts with the sent "first", and what follows starts with the same word.
        // Cutting the sent text off once gives "first and more"; cutting every match at the front
        // would wrongly leave " and more".
        f.send->composer().setText(QStringLiteral("firstfirst and more"));
        f.storage.release();
        QVERIFY(waitUntil([&] { return sending->done; }));
        QCOMPARE(sending->result, QStringLiteral("ok"));
        QVERIFY(!f.send->sendError());
        QCOMPARE(f.send->composer().text(), QStringLiteral("first and more"));
        // The cursor ends up behind the remaining 14 characters, so typing can go on where it was.
        QCOMPARE(f.send->composer().selectionStart(), int(QStringLiteral("first and more").size()));
        QCOMPARE(f.drafts->read(f.general), QStringLiteral("first and more"));
        runSync(f.send->send());
        QVERIFY(waitUntil([&] { return f.onServer(QStringLiteral("first and more")) == 1; }));
        // The match is on the whole body, so "first and more" does not count here. A 2 would mean
        // that the first text had been sent again.
        QCOMPARE(f.onServer(QStringLiteral("first")), 1);
        QCOMPARE(f.send->composer().text(), QString());

        // Edited inside the sent text, nothing can tell what is new: all of it stays.
        f.send->composer().setText(QStringLiteral("second"));
        f.storage.hold();
        sending = inBackground(f.send->send());
        // "sec-ond" does not begin with the sent "second", so there is no front part to cut off.
        f.send->composer().setText(QStringLiteral("sec-ond"));
        f.storage.release();
        QVERIFY(waitUntil([&] { return sending->done; }));
        QCOMPARE(f.send->composer().text(), QStringLiteral("sec-ond"));
        QCOMPARE(f.drafts->read(f.general), QStringLiteral("sec-ond"));
    }

    void aSendThatOutlivesItsScreenStillEmptiesTheDraft()
    {
        SendWorld f;
        f.send->composer().setText(QStringLiteral("leaving"));
        f.storage.hold();
        auto sending = inBackground(f.send->send());
        // The send must be under way before the sender is destroyed, or the test would not cover a
        // send that outlives it.
        QVERIFY(f.send->sending());
        // Closing the conversation writes the composer's text back as the draft.
        f.send.reset();
        // While the save is still pending the draft holds the text, so it exists somewhere other
        // than in the running send.
        QCOMPARE(f.drafts->read(f.general), QStringLiteral("leaving"));
        f.storage.release();
        QVERIFY(waitUntil([&] { return sending->done; }));
        // The composer is gone by now, so the running send has to empty the draft in the store
        // itself. Otherwise the next visit would offer a text that was already sent.
        QCOMPARE(f.drafts->read(f.general), QString());
        QVERIFY(waitUntil([&] { return f.onServer(QStringLiteral("leaving")) == 1; }));
    }

    void aRefusalKeepsTheTextAndSaysWhy()
    {
        SendWorld f;
        // Each "x" takes one byte in UTF-8, so this is 4001 bytes, just past the limit of 4,000
        // named in the error.
        const QString longText(4001, QLatin1Char('x'));
        f.send->composer().setText(longText);
        runSync(f.send->send());
        QCOMPARE(f.send->sendError(),
                 std::optional<QString>(QStringLiteral(
                     "Couldn’t save to outbox: Keep messages under 4,000 bytes. Split this message before sending.")));
        QVERIFY(!f.send->sending());
        QCOMPARE(f.send->composer().text(), longText);
        QCOMPARE(f.drafts->read(f.general), longText);
        // The refusal comes while saving to the outbox, before any request. That is also why the
        // error starts with the outbox and then gives the reason.
        QCOMPARE(f.posts(), 0);
        // The next send clears the error.
        f.send->composer().setText(QStringLiteral("short"));
        runSync(f.send->send());
        QVERIFY(!f.send->sendError());
    }

    void threadRepliesGoToTheThreadAndTheirFailuresToo()
    {
        SendWorld f;
        const QString root = f.ws().postMessage(f.general, f.bobId, QStringLiteral("root"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("root")) == 1; }));
        runSync(f.engine->openThread(f.engine->messages().last()));
        QCOMPARE(f.engine->threadParent()->id(), root);
        // The sender learns of the opened thread through a change notice. It is delivered here so
        // that the thread composer belongs to this root before text is put in it.
        test::deliverChanges();

        f.send->threadComposer().setText(QStringLiteral("a reply"));
        // A draft is found by channel and thread root together, so the reply's text does not
        // appear in the conversation's own draft.
        QCOMPARE(f.drafts->read(f.general, root), QStringLiteral("a reply"));
        QCOMPARE(f.drafts->read(f.general), QString());
        runSync(f.send->sendThreadReply());
        QVERIFY(waitUntil([&] { return bodiesOf(f.engine->threadReplies()).count(QStringLiteral("a reply")) == 1; }));
        QCOMPARE(f.send->threadComposer().text(), QString());
        QCOMPARE(f.drafts->read(f.general, root), QString());
        // The channel's list still ends with the root, so the reply went into the thread and not
        // into the conversation.
        QCOMPARE(f.conv().findMessage(f.conv().messageIds(f.general).last())->body, QStringLiteral("root"));

        f.send->threadComposer().setText(QString(4001, QLatin1Char('y')));
        runSync(f.send->sendThreadReply());
        // A refused reply reports in the thread's notice and leaves the conversation's error
        // empty, so the message shows beside the composer it concerns.
        QVERIFY(f.send->threadNotice()->startsWith(QStringLiteral("Couldn’t save to outbox: Keep messages under")));
        QVERIFY(!f.send->sendError());
        QVERIFY(!f.send->sendingReply());

        // Another thread starts from its own draft; the first keeps what was typed.
        const QString other = f.ws().postMessage(f.general, f.bobId, QStringLiteral("other root"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("other root")) == 1; }));
        // Written before the thread is opened, because opening it is what loads this draft into
        // the thread composer.
        f.drafts->write(f.general, QStringLiteral("kept"), other);
        runSync(f.engine->openThread(f.engine->messages().last()));
        test::deliverChanges();
        QCOMPARE(f.send->threadComposer().text(), QStringLiteral("kept"));
        QCOMPARE(f.drafts->read(f.general, root), QString(4001, QLatin1Char('y')));
        // The notice belonged to the first thread's refused reply, so it must not follow the user
        // into another thread.
        QVERIFY(!f.send->threadNotice());
    }

    // The draft's files: taken up from what the draft kept, saved with it on each change, and
    // sent with the composer's message only; a thread reply leaves them in the draft and takes
    // the thread's own.
    void theDraftsFilesGoWithTheComposersSendOnly()
    {
        SendWorld f;
        // The chooser picks nothing; the tests hand their files straight to the controller
        // instead.
        const AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> {
            co_return AttachableFiles{};
        };
        AttachmentDraftController *files = f.send->useDraftFiles(none);
        QVERIFY(files);
        // Asking again returns the same controller, so a repeated call does not lose the files
        // already added.
        QCOMPARE(f.send->useDraftFiles(none), files);
        QVERIFY(files->attachments().isEmpty());
        runSync(
            files->addFiles({std::make_shared<BytesAttachableFile>(QStringLiteral("notes.txt"), QByteArray("abc"))}));
        QCOMPARE(files->attachments().size(), 1);
        const QString fileId = files->attachments().first().id();
        // The files are saved with the draft when the change notice arrives, so the saved list is
        // read only after delivery.
        test::deliverChanges();
        QCOMPARE(f.drafts->savedAttachments(f.general).size(), 1);

        // The next visit starts with the file the draft kept.
        f.send = std::make_unique<ChatSend>(*f.w.api, *f.drafts, *f.outbox, *f.engine, ChatSend::Hooks{}, f.time);
        // The controller is fetched again from the new sender instead of using the earlier
        // pointer. The same file id shows that the upload was kept and not repeated.
        files = f.send->useDraftFiles(none);
        QCOMPARE(files->attachments().size(), 1);
        QCOMPARE(files->attachments().first().id(), fileId);

        const QString root = f.ws().postMessage(f.general, f.bobId, QStringLiteral("root"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("root")) == 1; }));
        runSync(f.engine->openThread(f.engine->messages().last()));
        test::deliverChanges();
        f.send->threadComposer().setText(QStringLiteral("a reply"));
        runSync(f.send->sendThreadReply());
        QVERIFY(waitUntil([&] { return bodiesOf(f.engine->threadReplies()).count(QStringLiteral("a reply")) == 1; }));
        // The conversation's draft holds a file at this moment, and the reply must go out without
        // it.
        QVERIFY(f.conv().findMessage(f.engine->threadReplies().last().id())->attachmentIds.isEmpty());
        QCOMPARE(files->attachments().size(), 1);

        // The thread has files of its own, kept in its draft; its reply takes them and leaves the
        // conversation's.
        AttachmentDraftController *threadFiles = f.send->threadFiles(root);
        QVERIFY(threadFiles && threadFiles != files);
        QCOMPARE(f.send->threadFiles(root), threadFiles);
        runSync(threadFiles->addFiles(
            {std::make_shared<BytesAttachableFile>(QStringLiteral("reply.txt"), QByteArray("def"))}));
        // The id is noted before sending, because the reply empties this list.
        const QString replyFileId = threadFiles->attachments().first().id();
        test::deliverChanges();
        QCOMPARE(f.drafts->savedAttachments(f.general, root).size(), 1);
        f.send->threadComposer().setText(QStringLiteral("a reply with a file"));
        runSync(f.send->sendThreadReply());
        QVERIFY(waitUntil(
            [&] { return bodiesOf(f.engine->threadReplies()).count(QStringLiteral("a reply with a file")) == 1; }));
        QCOMPARE(f.conv().findMessage(f.engine->threadReplies().last().id())->attachmentIds, QStringList{replyFileId});
        QVERIFY(threadFiles->attachments().isEmpty());
        // The emptied list also reaches the saved draft through a change notice. Without it, the
        // sent file would come back on the next visit.
        test::deliverChanges();
        QVERIFY(f.drafts->savedAttachments(f.general, root).isEmpty());
        QCOMPARE(files->attachments().size(), 1);

        f.send->composer().setText(QStringLiteral("see the notes"));
        runSync(f.send->send());
        QVERIFY(
            waitUntil([&] { return f.outbox->items().isEmpty() && f.onServer(QStringLiteral("see the notes")) == 1; }));
        // Just the one file goes along: the thread's file was already sent with its reply and must
        // not turn up here.
        QCOMPARE(f.conv().findMessage(f.conv().messageIds(f.general).last())->attachmentIds, QStringList{fileId});
        QVERIFY(files->attachments().isEmpty());
        test::deliverChanges();
        QVERIFY(f.drafts->savedAttachments(f.general).isEmpty());
    }

    // A thread whose root is deleted: the files of its reply's draft join the conversation's own
    // draft with its text, as many as fit, instead of staying in a draft nobody can open again.
    // Also for a thread that is not open.
    void aDeletedThreadsFilesJoinTheConversationsDraft()
    {
        SendWorld f;
        const AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> {
            co_return AttachableFiles{};
        };
        const auto upload = [](AttachmentDraftController *files, const QStringList &names) {
            AttachableFiles list;
            for (const QString &name : names)
                list.append(std::make_shared<BytesAttachableFile>(name, QByteArray("abc")));
            // Returns once the files are uploaded, so the order of the calls fixes the order of
            // the files in a draft.
            runSync(files->addFiles(list));
        };
        AttachmentDraftController *files = f.send->useDraftFiles(none);
        // Three files leave room for two more under the limit of five that this test relies on.
        upload(files, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});

        const QString open = f.ws().postMessage(f.general, f.bobId, QStringLiteral("open root"));
        const QString closed = f.ws().postMessage(f.general, f.bobId, QStringLiteral("closed root"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("closed root")) == 1; }));
        // The closed root was posted after the open one, so the open root is second from the end.
        // The check below confirms that the right thread was opened.
        runSync(f.engine->openThread(f.engine->messages()[f.engine->messages().size() - 2]));
        test::deliverChanges();
        QCOMPARE(f.engine->threadParent()->id(), open);
        f.send->threadComposer().setText(QStringLiteral("my reply"));
        upload(f.send->threadFiles(open), {QStringLiteral("reply.txt")});
        // This thread is not opened at all, so its files are added through the draft store and not
        // through the sender.
        upload(f.drafts->attachments(f.general, closed),
               {QStringLiteral("x.txt"), QStringLiteral("y.txt"), QStringLiteral("z.txt")});
        test::deliverChanges();

        f.conv().deleteMessage(f.bobId, open);
        // The conversation's composer was empty, so the reply's text arrives there alone and
        // serves as the sign that the move has happened.
        QVERIFY(waitUntil([&] { return f.send->composer().text() == QStringLiteral("my reply"); }));
        test::deliverChanges();
        QCOMPARE(namesOf(files->attachments()), (QStringList{"a.txt", "b.txt", "c.txt", "reply.txt"}));
        QVERIFY(f.drafts->savedAttachments(f.general, open).isEmpty());

        // One more fits: the rest stay where they were, not deleted.
        f.conv().deleteMessage(f.bobId, closed);
        // The draft had 3 files and gained 1 from the open thread, which makes 4. Of the closed
        // thread's three files only x.txt fits as the fifth; y.txt and z.txt stay in their old
        // draft.
        QVERIFY(waitUntil([&] { return files->attachments().size() == 5; }));
        test::deliverChanges();
        QCOMPARE(files->attachments().last().name(), QStringLiteral("x.txt"));
        QCOMPARE(namesOf(f.drafts->savedAttachments(f.general, closed)), (QStringList{"y.txt", "z.txt"}));
        QCOMPARE(f.drafts->savedAttachments(f.general).size(), 5);
        // Moving a file between drafts must not delete its upload on the server, because the draft
        // that takes it over still refers to it.
        QCOMPARE(f.w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*")), 0);
    }

    // Leaving the conversation while a file still uploads: the file lands in the draft all the
    // same, and the next visit shows it (it was dropped with the conversation's screen).
    void anUploadRunningWhenTheConversationClosesLandsInTheDraft()
    {
        SendWorld f;
        const AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> {
            co_return AttachableFiles{};
        };
        // The server does its real work but answers late, which leaves time to close the
        // conversation during the upload.
        f.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/attachments"),
                          testing::Reply::real().after(300));
        AttachmentDraftController *files = f.send->useDraftFiles(none);
        // Started without waiting: running it to the end here would finish the upload before the
        // conversation closes.
        ruvo::detach(
            files->addFiles({std::make_shared<BytesAttachableFile>(QStringLiteral("late.txt"), QByteArray("abc"))}));
        // If the upload were already over, the rest of the test would prove nothing about closing
        // during it.
        QVERIFY(files->busy());
        f.send.reset();
        QVERIFY(waitUntil([&] { return f.drafts->savedAttachments(f.general).size() == 1; }));

        f.send = std::make_unique<ChatSend>(*f.w.api, *f.drafts, *f.outbox, *f.engine, ChatSend::Hooks{}, f.time);
        files = f.send->useDraftFiles(none);
        QVERIFY(!files->busy());
        QCOMPARE(files->attachments().size(), 1);
        QCOMPARE(files->attachments().first().name(), QStringLiteral("late.txt"));
    }

    void aSendWhileTheWorkspaceIsDownIsDeliveredOnceWhenItReturns()
    {
        SendWorld f;
        // The port is noted so that the server can return at the same address, the one the client
        // already uses.
        const quint16 port = f.w.server.port();
        f.w.server.stop();
        f.send->composer().setText(QStringLiteral("written offline"));
        // This succeeds with the server stopped, because saving to the outbox is all that a send
        // waits for. The composer and the draft are emptied for the same reason.
        runSync(f.send->send());
        QVERIFY(!f.send->sendError());
        QCOMPARE(f.send->composer().text(), QString());
        QCOMPARE(f.drafts->read(f.general), QString());
        // Waits for the failed delivery attempt to end, so that the item counted next is one that
        // stayed queued and not one still on its way.
        QVERIFY(waitUntil([&] { return !f.outbox->isFlushing(); }));
        QCOMPARE(f.outbox->items().size(), 1);
        QCOMPARE(f.onServer(QStringLiteral("written offline")), 0);

        QVERIFY(f.w.server.listen(port));
        // The outbox was last told that it is connected, so the drop is reported first to make the
        // return a real change.
        f.outbox->connectionChanged(false);
        f.outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return f.outbox->items().isEmpty(); }, 15000));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("written offline")) == 1; }));
        // The back-off's own retry comes later and finds nothing to send.
        f.time.advance(Millis(60000));
        // Moving the test clock a minute ahead lets a retry that is still scheduled come due. With
        // the outbox empty it must not start a delivery, and the counts must stay at one.
        QVERIFY(!f.outbox->isFlushing());
        QCOMPARE(f.onServer(QStringLiteral("written offline")), 1);
        QCOMPARE(f.shown(QStringLiteral("written offline")), 1);
    }

    void messageActions()
    {
        SendWorld f;
        const QString id = f.ws().postMessage(f.general, f.w.aliceId, QStringLiteral("mine"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("mine")) == 1; }));
        // A copy taken before the actions. It does not follow later changes, so the checks below
        // read the message from the engine again.
        const Message m = f.engine->messages().last();
        QSignalSpy activity(f.send.get(), &ChatSend::activity);

        runSync(f.send->toggleReaction(m, QStringLiteral("🎉")));
        QCOMPARE(f.engine->messages().last().reactions().users(QStringLiteral("🎉")), QStringList{"alice"});

        // An empty text does nothing; the same text still asks the server and marks it edited.
        QVERIFY(!runSync(f.send->edit(m, QStringLiteral("  "))));
        QCOMPARE(f.w.server.requestCount(QStringLiteral("PATCH"), QStringLiteral("/api/messages/*")), 0);
        // " mine " is trimmed to the text the message already has, yet one request goes out and
        // the message gets its edited time.
        QVERIFY(runSync(f.send->edit(m, QStringLiteral(" mine "))));
        QCOMPARE(f.w.server.requestCount(QStringLiteral("PATCH"), QStringLiteral("/api/messages/*")), 1);
        QVERIFY(f.engine->messages().last().editedAt().has_value());
        QCOMPARE(f.engine->messages().last().body(), QStringLiteral("mine"));

        runSync(f.send->save(m));
        QCOMPARE(f.w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/saved/*")), 1);

        runSync(f.send->remove(m));
        QCOMPARE(f.shown(QStringLiteral("mine")), 0);
        // The server may either forget a deleted message or keep its record; what matters is that
        // the channel no longer lists it.
        QVERIFY(!f.conv().findMessage(id) || f.conv().messageIds(f.general).indexOf(id) < 0);
        // The total for everything since the spy was set up: one reaction, a refused empty edit, a
        // real edit, a save and a removal together give two signals.
        QCOMPARE(activity.size(), 2);

        // A failure changes nothing locally.
        const QString other = f.ws().postMessage(f.general, f.bobId, QStringLiteral("theirs"));
        QVERIFY(waitUntil([&] { return f.shown(QStringLiteral("theirs")) == 1; }));
        // The next reaction request is answered with an error whose text the test then expects to
        // get back unchanged.
        f.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/messages/*/reactions"),
                          testing::Reply::error(500, QStringLiteral("Reactions are resting.")));
        QString failure;
        // The failure leaves the send as an exception, and failureMessage turns it into text for
        // the user. If nothing were thrown, the string would stay empty and the comparison below
        // would fail.
        try {
            runSync(f.send->toggleReaction(f.engine->messages().last(), QStringLiteral("👀")));
        } catch (...) {
            failure = ChatSend::failureMessage(std::current_exception());
        }
        QCOMPARE(failure, QStringLiteral("Reactions are resting."));
        // The reaction must not stay on the message after the server has refused it.
        QVERIFY(f.engine->messages().last().reactions().users(QStringLiteral("👀")).isEmpty());
        Q_UNUSED(other);
    }
};

} // namespace RUVO_TEST_FILE

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included in this same file,
// after the class is defined.
RUVO_TEST_GUILESS_MAIN(TestChatSend)
#include "tst_chat_send.moc"
