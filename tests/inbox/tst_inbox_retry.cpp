// Retrying a conversation's failed messages through the real outbox: each retry is awaited in
// turn, other conversations are left alone, and a refusal comes back with the outbox's own text.

#include "compose/outbox_support.h"
#include "inbox/inbox_model.h"
#include "support/changes.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// An outbox that opens with these messages stored as failed.
std::unique_ptr<MessageOutbox> openedWithFailed(OutboxWorld &f,
                                                const QList<std::pair<QString, QString>> &idsAndChannels)
{
    // The outbox is made first because the storage key comes from it, and the document has to be
    // in storage before takeOver runs. Stored any later, the messages would not be there for the
    // takeover to find.
    auto outbox = f.make();
    json::Array messages;
    // The client id doubles as the body, so a test names a message once and finds it again by that
    // id.
    for (const auto &[id, channelId] : idsAndChannels) {
        const PendingMessage m(PendingMessage::Data{.clientId = id,
                                                    .channelId = channelId,
                                                    .body = id,
                                                    .createdAt = f.time.now(),
                                                    .state = PendingState::failed,
                                                    .error = QStringLiteral("Not here.")});
        messages.push_back(m.toJson());
    }
    json::Object doc;
    doc["origin"] = json::value(f.w.api->origin());
    doc["user_id"] = json::value(f.w.aliceId);
    doc["messages"] = std::move(messages);
    f.storage.values.insert(outbox->storageKey(), json::toQString(doc));
    runSync(outbox->takeOver());
    return outbox;
}

// Ids come back in the outbox's own order, so tests can compare whole lists and not just
// membership.
QStringList failedIds(const MessageOutbox &outbox)
{
    QStringList ids;
    for (const PendingMessage &m : outbox.items())
        if (m.state() == PendingState::failed)
            ids.append(m.clientId());
    return ids;
}

} // namespace

class TestInboxRetry : public QObject {
    Q_OBJECT
private slots:
    void retriesOnlyThatConversation()
    {
        OutboxWorld f;
        f.answerSends(testing::Reply::error(503, QStringLiteral("Busy.")));
        auto outbox = openedWithFailed(f, {{"g1", f.general}, {"r1", f.random}, {"g2", f.general}});
        QCOMPARE(failedIds(*outbox), (QStringList{"g1", "r1", "g2"}));
        // The 2 counts the retried messages of the general channel, g1 and g2. A 503 does not put
        // them back to failed, so both leave the failed list while r1 stays in it.
        QCOMPARE(runSync(retryNotSent(outbox.get(), f.general)), 2);
        QCOMPARE(failedIds(*outbox).filter(QStringLiteral("g")), QStringList{});
        QVERIFY(failedIds(*outbox).contains(QStringLiteral("r1")));
    }

    void refusalCarriesTheOutboxText()
    {
        OutboxWorld f;
        auto outbox = openedWithFailed(f, {{"g1", f.general}, {"g2", f.general}});
        // Disposing after the takeover leaves the failed messages readable but makes the outbox
        // refuse the retry. The refusal must not change their state, hence the second check.
        outbox->dispose();
        QCOMPARE(said(retryNotSent(outbox.get(), f.general)), QString(MessageOutbox::kInactive));
        QCOMPARE(failedIds(*outbox), (QStringList{"g1", "g2"}));
    }

    void nothingWhileSignInIsNeeded()
    {
        OutboxWorld f;
        f.answerSends(testing::Reply::error(401, QStringLiteral("Sign in.")), 1);
        auto outbox = f.opened();
        f.enqueue(*outbox, QStringLiteral("one"), f.general);
        // Both conditions are awaited because the sign-in flag alone does not show that the flush
        // has ended. The retry below then meets an outbox at rest.
        QVERIFY(QTest::qWaitFor([&] { return outbox->needsSignIn() && !outbox->isFlushing(); }));
        // Needing sign-in, or having no outbox, ends normally with a count of 0 and is not
        // reported as a refusal.
        QCOMPARE(runSync(retryNotSent(outbox.get(), f.general)), 0);
        QCOMPARE(runSync(retryNotSent(nullptr, f.general)), 0);
    }
};

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT lives in this source file, so its generated moc code has to be included
// here, after the class definition.
RUVO_TEST_MAIN(TestInboxRetry)
#include "tst_inbox_retry.moc"
