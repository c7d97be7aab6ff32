// A repeated send with the same client id answers the message the workspace already stored, for
// thread replies and messages with files too; a file belongs to the first message that names it.
#include "server/tst_api_support.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

class TestMessagesClientId : public QObject {
    Q_OBJECT
private slots:
    void repeatsAnswerTheFirstMessage()
    {
        SignedIn w;
        auto &ws = w.server.workspace();
        auto &conversations = ws.get<testing::ConversationsDomain>();
        const QString channel = ws.addChannel(QStringLiteral("general"), {w.aliceId});
        const QString root = ws.postMessage(channel, w.aliceId, QStringLiteral("root"));
        // The file is uploaded but belongs to no message yet, which is the state a client is in
        // just before sending.
        const QString fileId = conversations.addAttachment(channel, w.aliceId, QStringLiteral("plan.pdf"),
                                                           QStringLiteral("application/pdf"), 2048);

        // Both sends carry the same client id, text and root, as a client does when it repeats a
        // send whose answer it never received.
        const Message reply =
            runSync(w.api->sendQueuedMessage(channel, QStringLiteral("on it"), {}, QStringLiteral("reply-0001"), root));
        const Message replyAgain =
            runSync(w.api->sendQueuedMessage(channel, QStringLiteral("on it"), {}, QStringLiteral("reply-0001"), root));
        QCOMPARE(replyAgain.id(), reply.id());
        // The reply list and the stored count are checked separately: a repeat that returned the
        // right id but still raised replyCount to 2 would fail here.
        QCOMPARE(conversations.replyIds(root), QStringList{reply.id()});
        QCOMPARE(conversations.findMessage(root)->replyCount, 1);

        const Message withFile =
            runSync(w.api->sendQueuedMessage(channel, QString(), {fileId}, QStringLiteral("file-0001"), std::nullopt));
        QCOMPARE(withFile.attachments().size(), 1);
        QCOMPARE(withFile.attachments().first().name(), QStringLiteral("plan.pdf"));
        // The file already belongs to the first message by now. The repeat must be recognised by
        // its client id before the file is checked, or it would be refused as the sends below are.
        const Message withFileAgain =
            runSync(w.api->sendQueuedMessage(channel, QString(), {fileId}, QStringLiteral("file-0001"), std::nullopt));
        QCOMPARE(withFileAgain.id(), withFile.id());
        // The channel's list holds root messages; the reply is reached through its root and does
        // not appear here.
        QCOMPARE(conversations.messageIds(channel), (QStringList{root, withFile.id()}));

        // Another message cannot take a file that was already sent, nor one of another conversation.
        const QString elsewhere = ws.addChannel(QStringLiteral("random"), {w.aliceId});
        const QString otherFile = conversations.addAttachment(elsewhere, w.aliceId, QStringLiteral("x.txt"));
        // The three ids are a file already sent, a file of another channel and an unknown one. The
        // client id is new, so no stored message can answer in place of the check. All three get
        // the same text, which does not reveal the reason.
        for (const QString &id : {fileId, otherFile, QStringLiteral("f-missing")}) {
            const QString got = outcome(w.api->sendQueuedMessage(channel, QStringLiteral("again"), {id},
                                                                 QStringLiteral("file-0002"), std::nullopt));
            QCOMPARE(got, QStringLiteral("api 400 That file is no longer available. Attach it again."));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMessagesClientId)
#include "tst_messages_client_id.moc"
