// The outbox against the test workspace: the device holds the whole queue before memory changes,
// one send in flight, head first across conversations, back-off in virtual time, the
// classification of answers, read-back rules, the removal race and account changes.
#include "compose/outbox_support.h"

#include "compose/other_process_lock.h"
#include "compose/outbox_lease.h"
#include "keyring/secret_service.h"
#include "platform/platform_info.h"
#include "platform/secure_storage.h"

#include "support/changes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// The tests compare against their own copies of these texts, so a change of wording in the outbox
// fails them. This one goes with an item that stays queued and will be tried again after its wait.
const QString kWaiting = QStringLiteral("Waiting to reconnect. Saved on this device.");
// Goes with an item that failed after its tries ran out but is still retryable, so the connection
// coming back sends it again without the person doing anything.
const QString kGaveUp = QStringLiteral("Still waiting for your workspace. Retry when you’re connected.");
// Goes with a failed item that is not retryable: neither time nor a reconnect sends it, and it
// stays until the person retries or removes it.
const QString kCouldNotSend = QStringLiteral("Couldn’t send. Retry or remove this message.");

QString err(const QString &text) { return QStringLiteral("error ") + text; } // as inBackground tells a refusal

// A stored outbox document holding the given items.
QString storedDocument(const QString &origin, const QString &userId, const json::Array &messages)
{
    // Origin and user id are parameters rather than taken from the signed-in account, so a test
    // can also store a document whose head belongs to someone else and check that it is refused.
    json::Object doc;
    doc["origin"] = json::value(origin);
    doc["user_id"] = json::value(userId);
    doc["messages"] = messages;
    return json::toQString(doc);
}

// Writes just the keys a stored message cannot do without. Label, attachments, attempts and error
// are left out, so reading such an item also exercises the defaults for missing keys, unless the
// test passes them in extra.
json::Object storedItem(const QString &clientId, const QString &channelId, const QString &body, const char *state,
                        json::Object extra = {})
{
    json::Object o;
    o["client_id"] = json::value(clientId);
    o["channel_id"] = json::value(channelId);
    o["body"] = json::value(body);
    o["created_at"] = "2025-01-01T00:00:00Z";
    o["state"] = state;
    // The extras go in after the base keys, so an extra with the same name replaces the base
    // value.
    for (const auto &kv : extra)
        o[kv.key()] = kv.value();
    return o;
}

} // namespace

// Each test builds its own OutboxWorld, with its own server, store and virtual clock, so no queue
// leaks from one test to the next. Two kinds of time are in play: waitUntil waits in real time for
// answers from the local server, while back-off and lock retries move only when a test calls
// f.time.advance. A test therefore waits until the outbox has settled before it moves the clock.
class TestOutbox : public QObject {
    Q_OBJECT

    // The desktop's keyring, made at its first use (one per process).
    std::unique_ptr<testing::DesktopKeyring> m_desktop;
    testing::FakeSecretService &desktopKeyring() { return testing::desktopKeyringIn(m_desktop); }

private slots:
    // Each row adds its keys to a common valid message and names the outcome as one string. The
    // rows show two grades of damage: a value that can be replaced by a harmless default is, while
    // a wrong type in a key that identifies or makes up the message makes the whole item
    // unreadable.
    void pendingMessageReadsBackByItsRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read"); // "state attempts retryable error|-" or "unreadable"
        // The base has no state, so rows that do not set one, such as the negative attempts, also
        // check that a missing state reads as queued.
        const QString base = QStringLiteral(
            R"("client_id":"c1234567","channel_id":"ch","body":"hi","created_at":"2025-01-01T00:00:00Z")");
        // Puts base and rest between braces, so rest has to begin with a comma. The row with a
        // numeric client id becomes {"client_id":"c1234567",...,"client_id":5}, and the 5 is what
        // gets read.
        auto row = [&](const char *name, const QString &rest, const char *read) {
            QTest::newRow(name) << QStringLiteral("{") + base + rest + QStringLiteral("}") << QString::fromUtf8(read);
        };
        // An item stored as sending was cut off before its outcome reached the device. It reads as
        // queued so that it goes out again, and it keeps its count, its error and its retryable
        // flag: 2 attempts stay 2.
        row("sending reads as queued", R"(,"state":"sending","attempts":2,"error":"x","retryable":true)",
            "queued 2 true x");
        row("failed stays failed", R"(,"state":"failed","attempts":8,"error":"x","retryable":true)", "failed 8 true x");
        // The need to sign in belongs to the session that failed, not to the message. Reading the
        // item back drops both the flag and the error, which is what lets a reopened outbox send
        // it without a Retry.
        row("failed needing sign-in reads as queued without error",
            R"(,"state":"failed","error":"x","requires_sign_in":true)", "queued 0 false -");
        // An unknown state, a null count and a retryable that is text are each replaced by the
        // default and do not fail the item.
        row("unknown state and missing keys", R"(,"state":"lost","attempts":null,"retryable":"yes")",
            "queued 0 false -");
        row("client id not text", R"(,"client_id":5)", "unreadable");
        // A fraction is refused, while the negative and the oversized whole numbers below are read
        // as 0.
        row("fractional attempts", R"(,"attempts":1.5)", "unreadable");
        row("negative attempts count none", R"(,"attempts":-5)", "queued 0 false -");
        row("attachments not a list", R"(,"attachments":{})", "unreadable");
        row("attachment not an object", R"(,"attachments":["f1"])", "unreadable");
        row("parent id not text", R"(,"parent_id":7)", "unreadable");
        row("created at not a time", R"(,"created_at":"yesterday")", "unreadable");
        // One second before the year 10000 at an offset of minus one minute is 00:00:59 UTC on the
        // next day, so the year leaves the four-digit range only once the offset is applied. A
        // check of the written year alone would accept it.
        row("created at past 9999 once its offset applies", R"(,"created_at":"9999-12-31T23:59:59-00:01")",
            "unreadable");
        // This is 2^64 - 1, which is above the largest qint64 the attempts can hold. It reads as 0
        // and does not wrap to -1 or some other count.
        row("huge attempts count none", R"(,"attempts":18446744073709551615)", "queued 0 false -");
    }
    // Both outcomes end up in one string, so a single comparison covers a row that should read and
    // a row that should not. Only ParseError counts as unreadable; any other exception is not
    // caught here.
    void pendingMessageReadsBackByItsRules()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QString got;
        try {
            // A later duplicate key wins in the parsed object, which is how the rows override the base.
            const PendingMessage m = PendingMessage::fromJson(json::parseObject(stored.toUtf8()));
            got = QStringLiteral("%1 %2 %3 %4")
                      .arg(pendingStateName(m.state()))
                      .arg(m.attempts())
                      .arg(m.retryable() ? "true" : "false")
                      .arg(m.error().value_or(QStringLiteral("-")));
            // These two hold for each readable row: the sign-in flag does not survive reading even
            // where the row stores it as true, and no row has a label, so the fallback label
            // appears.
            QVERIFY(!m.requiresSignIn());
            QCOMPARE(m.channelLabel(), QStringLiteral("Conversation"));
        } catch (const json::ParseError &) {
            got = QStringLiteral("unreadable");
        }
        QCOMPARE(got, read);
    }

    void pendingMessageWritesEveryKeyInOrder()
    {
        // parentId, error and retryable are left unset on purpose: the written text must still
        // carry them, as null, null and false. The creation time is in microseconds, and
        // 1,735,689,600,000,000 comes out as 2025-01-01T00:00:00.000Z, with three decimals.
        const PendingMessage m(PendingMessage::Data{.clientId = QStringLiteral("c1234567"),
                                                    .channelId = QStringLiteral("ch"),
                                                    .channelLabel = QStringLiteral("general"),
                                                    .body = QStringLiteral("hi"),
                                                    .createdAt = Timestamp::fromUs(1'735'689'600'000'000),
                                                    .attachments = {file(QStringLiteral("f1"))},
                                                    .state = PendingState::failed,
                                                    .attempts = 3,
                                                    .requiresSignIn = true});
        // The text is compared as a whole, so the order of the keys is checked too; comparing
        // parsed objects would let a reordering through.
        QCOMPARE(
            json::toQString(m.toJson()),
            QStringLiteral(R"({"client_id":"c1234567","channel_id":"ch","channel_label":"general","body":"hi",)"
                           R"("parent_id":null,"created_at":"2025-01-01T00:00:00.000Z","attachments":[{"id":"f1",)"
                           R"("name":"f1.txt","content_type":"application/octet-stream","size":3,"is_image":false,)"
                           R"("width":0,"height":0}],"state":"failed","attempts":3,"error":null,"retryable":false,)"
                           R"("requires_sign_in":true})"));
    }

    void sendsOneAtATimeHeadFirstAcrossConversations()
    {
        OutboxWorld f;
        // Every answer comes a little late, so later sends find one in flight.
        f.answerSends(Reply::real().after(40));
        // The count is taken at the server: up when a POST arrives, down when it has been
        // answered. Since the answers are 40 ms late, a second send started too early would
        // overlap the first and push the maximum to 2.
        int inFlight = 0;
        int most = 0;
        connect(&f.w.server, &testing::WorkspaceServer::requestReceived, this, [&](const testing::RecordedRequest &r) {
            if (r.method == QLatin1String("POST"))
                most = std::max(most, ++inFlight);
        });
        connect(&f.w.server, &testing::WorkspaceServer::requestAnswered, this,
                [&](const QString &method, const QString &, int) {
                    if (method == QLatin1String("POST"))
                        --inFlight;
                });
        const QString root = f.w.server.workspace().postMessage(f.general, f.w.aliceId, QStringLiteral("root"));
        const QString fileId = f.conversations().addAttachment(f.random, f.w.aliceId, QStringLiteral("notes.txt"));

        auto outbox = f.opened();
        // The listener counts mismatches instead of using QVERIFY, because QVERIFY inside a lambda
        // would return from the lambda alone and the test would run on. The total is checked once
        // at the end.
        int mismatches = 0;
        auto listening = outbox->listen(this, [&] { mismatches += f.storedEqualsMemory(*outbox) ? 0 : 1; });
        QStringList delivered;
        connect(outbox.get(), &MessageOutbox::delivered, this,
                [&](const Message &m) { delivered.append(m.clientId().value_or(QString())); });

        // The ids are collected in the order of queuing and later compared with the delivered
        // ones, so the check covers order as well as completeness.
        QStringList queued;
        queued << f.enqueue(*outbox, QStringLiteral("  one\n"), f.general).clientId();
        // The next two items must be queued while the first POST is at the server and not yet
        // answered, so the test waits for its arrival and not for the queue to empty.
        QVERIFY(waitUntil([&] { return f.posts() == 1; }));
        // Queued while the first is being sent: after it, in the same run.
        queued << f.enqueue(*outbox, QString(), f.random, {}, {file(fileId)}).clientId();
        queued << f.enqueue(*outbox, QStringLiteral("three"), f.general, {.parentId = root}).clientId();
        QVERIFY(f.storedEqualsMemory(*outbox));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        deliverChanges();

        // The order is that of the whole queue and not of one conversation: general, random,
        // general. The first body also shows that the white space around "  one\n" was removed
        // before it was sent.
        QCOMPARE(f.postedBodies(), (QStringList{"one", "", "three"}));
        QCOMPARE(most, 1);
        QCOMPARE(delivered, queued);
        QCOMPARE(f.bodies(f.general), (QStringList{"root", "one"}));
        // The third message was sent with a parent, so it appears among the replies of root and
        // not in the list of general's own messages checked above.
        QCOMPARE(f.conversations().replyIds(root).size(), 1);
        const QStringList randomIds = f.conversations().messageIds(f.random);
        QCOMPARE(randomIds.size(), 1);
        QCOMPARE(f.conversations().findMessage(randomIds[0])->attachmentIds, QStringList{fileId});
        QCOMPARE(f.conversations().findMessage(randomIds[0])->clientId, queued[1]);
        // The last item gone: the value is deleted, not written as an empty list.
        QVERIFY(!f.storage.values.contains(outbox->storageKey()));
        QCOMPARE(mismatches, 0);
    }

    void enqueueRefusesWhatItCannotSend()
    {
        OutboxWorld f;
        // One scripted refusal is enough: the blocker takes it and fails for good, and the later
        // items in the same conversation wait behind it. Without it the accepted rows would be
        // sent during the test and the sizes below would not hold.
        f.answerSends(Reply::error(400, QStringLiteral("Not here.")), 1);
        auto outbox = f.opened();
        // A failed head blocks the queue, so everything below stays queued.
        f.enqueue(*outbox, QStringLiteral("blocker"), f.general);
        QVERIFY(waitUntil([&] { return outbox->items().first().state() == PendingState::failed; }));

        const Timestamp now = f.time.now();
        // Eight days are 691,200 seconds, here in microseconds, counted back from the virtual
        // clock that the outbox itself uses, not from the real one.
        const Timestamp eightDaysAgo = Timestamp::fromUs(now.us - 8LL * 24 * 3600 * 1'000'000);
        // The rows share one outbox and run in order, so each accepted row leaves its item in the
        // queue for the checks after the loop.
        struct Row {
            const char *name;
            QList<Attachment> attachments;
            QString text;
            EnqueueOptions options;
            QString outcome; // "ok" or the refusal
        };
        // The limit counts UTF-8 bytes after trimming. U+00E9 takes two bytes, so 2,000 of them
        // make exactly 4,000 and pass, with white space around them as well; one more x makes
        // 4,001 and is refused. Trimming also covers the no-break space and U+FEFF, so a text of
        // nothing else counts as empty unless a file comes with it.
        const QList<Row> rows{
            {"nothing to send",
             {},
             QStringLiteral(" \n\u00a0\ufeff"),
             {},
             QString("Write a message or attach a file.")},
            {"white space with a file", {file("f1")}, QStringLiteral(" \t "), {}, "ok"},
            {"exactly 4,000 bytes", {}, QString(2000, QChar(0xE9)), {}, "ok"},
            {"4,000 bytes within white space",
             {},
             QStringLiteral(" \n") + QString(2000, QChar(0xE9)) + QStringLiteral("\u00a0 "),
             {},
             "ok"},
            {"4,001 bytes",
             {},
             QString(2000, QChar(0xE9)) + QLatin1Char('x'),
             {},
             QString("Keep messages under 4,000 bytes. Split this message before sending.")},
            {"expired file",
             {file("f2", eightDaysAgo)},
             QStringLiteral("late"),
             {},
             QString(*expiredDraftAttachmentError({file("f2", eightDaysAgo)}, f.time))},
            {"short identifier",
             {},
             QStringLiteral("x"),
             {.clientId = QStringLiteral("abc")},
             QString("Invalid message identifier.")},
            {"identifier with a space",
             {},
             QStringLiteral("x"),
             {.clientId = QStringLiteral("abc defgh")},
             QString("Invalid message identifier.")},
            {"prepared send", {}, QStringLiteral("same"), {.clientId = QStringLiteral("prepared-1")}, "ok"},
        };
        // A row passes if the outcome matches, the queue grew by one exactly when the outcome is
        // ok, and the device still equals memory. A refusal must therefore leave both as they
        // were.
        for (const Row &row : rows) {
            const int before = outbox->items().size();
            const QString got =
                said(outbox->enqueue(row.attachments, row.text, f.general, QStringLiteral("general"), row.options));
            QVERIFY2(got == row.outcome, qPrintable(QStringLiteral("%1: %2").arg(row.name, got)));
            QCOMPARE(outbox->items().size(), before + (got == "ok" ? 1 : 0));
            QVERIFY(f.storedEqualsMemory(*outbox));
        }
        // Index 0 is the blocker, so index 1 is the first accepted row: white space with a file,
        // queued with an empty body.
        QCOMPARE(outbox->items()[1].body(), QString());

        // The same prepared send again is the same item; with another text it is refused.
        const PendingMessage again =
            f.enqueue(*outbox, QStringLiteral("  same "), f.general, {.clientId = QStringLiteral("prepared-1")});
        // The same creation time shows that the item already queued came back and not a new one.
        // The size stays at 5: the blocker and the four accepted rows. The text was given as "
        // same ", so the comparison is made after trimming.
        QCOMPARE(again.createdAt(), outbox->items().last().createdAt());
        QCOMPARE(outbox->items().size(), 5);
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("other"), f.general, QStringLiteral("general"),
                                      {.clientId = QStringLiteral("prepared-1")})),
                 QString("This saved send belongs to a different message. Reopen Ruvo before retrying."));
        // Same id and same text, but another conversation: that is a different message too, since
        // a caller repeating a prepared send must not have it land elsewhere.
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("same"), f.random, QStringLiteral("random"),
                                      {.clientId = QStringLiteral("prepared-1")})),
                 QString("This saved send belongs to a different message. Reopen Ruvo before retrying."));

        // Starts from 5 items and adds 95 fillers, all to the conversation held by the blocker, so
        // none of them leaves while the queue fills up.
        while (outbox->items().size() < MessageOutbox::kMaxItems)
            f.enqueue(*outbox, QStringLiteral("filler"), f.general);
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("one too many"), f.general, QStringLiteral("general"))),
                 QString("Your outbox is full. Reconnect or remove a queued message first."));
        QCOMPARE(outbox->items().size(), 100);
        QVERIFY(f.storedEqualsMemory(*outbox));
        // The single POST is the blocker's. Had any accepted item gone out, the count would be
        // higher.
        QCOMPARE(f.posts(), 1);
    }

    // A stored count at the end of its range gives up on the next failure instead of wrapping
    // round to a count that is retried for ever.
    void storedAttemptsAtTheMaximumGiveUp()
    {
        OutboxWorld f;
        f.answerSends(Reply::error(503, QStringLiteral("Busy.")));
        auto outbox = f.make();
        // The count is 2^63 - 1, the largest qint64. Adding one for the next failure would
        // overflow, so the outbox has to stop counting there.
        json::Object item = json::parseObject(
            QStringLiteral(
                R"({"client_id":"c1234567","channel_id":"%1","body":"hi","created_at":"2025-01-01T00:00:00Z",)"
                R"("state":"queued","attempts":9223372036854775807,"retryable":true})")
                .arg(f.general)
                .toUtf8());
        json::Object doc;
        doc["origin"] = json::value(f.w.api->origin());
        doc["user_id"] = json::value(f.w.aliceId);
        doc["messages"] = json::Array{item};
        // Must be stored before takeOver, which is when the outbox reads the device. The key comes
        // from the outbox itself, so it matches the account.
        f.storage.values[outbox->storageKey()] = json::toQString(doc);
        runSync(outbox->takeOver());
        QVERIFY(waitUntil([&] { return outbox->items().value(0).state() == PendingState::failed; }));
        QCOMPARE(f.posts(), 1);
        // After one refused POST the count is unchanged at the maximum and the item has failed.
        // With no back-off running, no timer can bring it back.
        QCOMPARE(outbox->items().first().attempts(), std::numeric_limits<qint64>::max());
        QCOMPARE(outbox->items().first().error(), std::optional<QString>(kGaveUp));
        QVERIFY(!outbox->isWaitingForBackOff());
    }

    // The workspace answers one conversation's sends with a failure: that conversation waits out
    // 2, 4, 8, 16, 32, 60 and 60 s, then its head fails; the other conversations go on meanwhile.
    void backOffThenGiveUpThenResumeWhenOnline()
    {
        OutboxWorld f;
        const QString generalPosts = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        // The script is tied to the path of general's messages, so sends to random get real
        // answers from the same server during the whole test.
        f.w.server.script(QStringLiteral("POST"), generalPosts, Reply::error(503, QStringLiteral("Busy.")),
                          testing::WorkspaceServer::kAlways);
        const auto tries = [&] { return f.w.server.requestCount(QStringLiteral("POST"), generalPosts); };
        auto outbox = f.opened();
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        // Entry n - 1 is the wait after failed try n. The waits double up to 32 s and are then
        // capped at 60; together they come to 182 s of virtual time, none of which the test really
        // waits for.
        const QList<int> waits{2, 4, 8, 16, 32, 60, 60};
        for (int n = 1; n <= 7; ++n) {
            // Both conditions are needed before the clock moves. If time advanced before the
            // back-off had begun, the wait would start from the later time, and the step below
            // would not end it.
            QVERIFY(
                waitUntil([&] { return outbox->items().first().attempts() == n && outbox->isWaitingForBackOff(); }));
            const PendingMessage head = outbox->items().first();
            QCOMPARE(head.state(), PendingState::queued);
            QCOMPARE(head.error(), std::optional<QString>(kWaiting));
            QVERIFY(head.retryable());
            // A 503 is still an answer from the workspace, so the connection does not count as
            // interrupted. The test with dropped answers checks the opposite.
            QVERIFY(!outbox->interrupted());
            QVERIFY(f.storedEqualsMemory(*outbox));
            if (n == 1) {
                // Behind the waiting head its own conversation waits; another one does not.
                f.enqueue(*outbox, QStringLiteral("two"), f.general);
                f.enqueue(*outbox, QStringLiteral("elsewhere"), f.random);
                QVERIFY(waitUntil([&] { return f.bodies(f.random) == QStringList{"elsewhere"}; }));
                QVERIFY(outbox->isWaitingForBackOff());
            }
            // Checks both sides of the moment. In the first round the clock goes to 1,999 ms,
            // where there must still be one try and a running wait; the last millisecond then
            // starts the second try.
            f.time.advance(Millis(waits[n - 1] * 1000 - 1));
            QVERIFY(outbox->isWaitingForBackOff());
            QCOMPARE(tries(), n);
            f.time.advance(Millis(1));
        }
        // Given up: it fails, and its conversation stays held behind it.
        QVERIFY(waitUntil([&] { return tries() == 8 && outbox->items().first().state() == PendingState::failed; }));
        // The failed state can be seen before the flush has ended, so the test waits for the end
        // as well before it looks at the rest.
        QVERIFY(waitUntil([&] { return !outbox->isFlushing(); }));
        QCOMPARE(outbox->items().first().attempts(), 8);
        QCOMPARE(outbox->items().first().error(), std::optional<QString>(kGaveUp));
        QVERIFY(outbox->items().first().retryable());
        // The head and "two" remain. "elsewhere" went out during the first wait.
        QCOMPARE(outbox->items().size(), 2);
        QVERIFY(!outbox->isWaitingForBackOff());
        QVERIFY(f.storedEqualsMemory(*outbox));

        // The script has to go first; otherwise the try caused by the reconnect would meet another
        // 503.
        f.w.server.clearScripts();
        outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), (QStringList{"one", "two"}));
        // The message on the server carries the id given at enqueue, so the id stayed the same
        // over all nine tries.
        QCOMPARE(f.conversations().findMessage(f.conversations().messageIds(f.general)[0])->clientId, id);
    }

    // No answer at all is the connection's: every conversation waits, and goes on after the wait.
    void noAnswerHoldsEveryConversation()
    {
        OutboxWorld f;
        f.answerSends(Reply::dropped());
        auto outbox = f.opened();
        f.enqueue(*outbox, QStringLiteral("one"), f.general);
        QVERIFY(waitUntil([&] { return outbox->items().first().attempts() == 1 && !outbox->isFlushing(); }));
        QCOMPARE(outbox->items().first().error(), std::optional<QString>(kWaiting));
        QVERIFY(outbox->interrupted());
        // Goes to the other conversation, which would be free to send if the failure had been an
        // answer from the workspace. Here the missing answer holds it as well, and its count stays
        // at 0.
        f.enqueue(*outbox, QStringLiteral("two"), f.random);
        QVERIFY(!outbox->isFlushing()); // nothing went out: the send would have begun by now
        QCOMPARE(outbox->items().last().attempts(), 0);
        f.w.server.clearScripts();
        // 2,000 ms is the first back-off step. One wait ending frees both conversations, and both
        // messages then arrive.
        f.time.advance(Millis(2000));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
        QCOMPARE(f.bodies(f.random), QStringList{"two"});
    }

    // An item given up on waits for the connection to come back, or for Retry now; nothing tries
    // it again on a timer, online or not. Given up for want of any answer it holds every
    // conversation; given up on a workspace's failures, only its own.
    void anItemGivenUpWaitsForTheConnection_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("no answer") << false;
        QTest::newRow("503") << true;
    }
    void anItemGivenUpWaitsForTheConnection()
    {
        QFETCH(bool, answered);
        OutboxWorld f;
        const QString generalPosts = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        // Only general's path is scripted, in both rows. In the row without an answer, a send to
        // random would succeed if it were tried, so its absence below shows that the outbox held
        // it back, not the server.
        f.w.server.script(QStringLiteral("POST"), generalPosts,
                          answered ? Reply::error(503, QStringLiteral("Busy.")) : Reply::dropped(),
                          testing::WorkspaceServer::kAlways);
        auto outbox = f.opened();
        // Online from the start, so what follows shows that being online does not by itself revive
        // an item given up on; it takes the change back to online further down.
        outbox->connectionChanged(true);
        const auto head = [&] { return outbox->items().first(); };
        f.enqueue(*outbox, QStringLiteral("one"), f.general);
        const QList<int> waits{2, 4, 8, 16, 32, 60, 60};
        for (int n = 1; n <= 7; ++n) {
            // Waits until the failure has been counted and the back-off is running, since moving
            // the clock earlier would not end a wait that has not begun.
            QVERIFY(waitUntil([&] { return head().attempts() == n && outbox->isWaitingForBackOff(); }));
            f.time.advance(Millis(waits[n - 1] * 1000));
        }
        QVERIFY(waitUntil(
            [&] { return head().attempts() == 8 && head().state() == PendingState::failed && !outbox->isFlushing(); }));
        QCOMPARE(head().error(), std::optional<QString>(kGaveUp));
        QVERIFY(head().retryable());

        f.enqueue(*outbox, QStringLiteral("elsewhere"), f.random);
        QVERIFY(waitUntil([&] { return !outbox->isFlushing(); }));
        // The same failed head has a different reach: after eight 503s random's message has gone
        // out, after eight dropped connections it has not.
        QCOMPARE(f.bodies(f.random), answered ? QStringList{"elsewhere"} : QStringList());
        const int tried = f.w.server.requestCount(QStringLiteral("POST"), generalPosts);
        // Ten minutes is ten times the longest back-off step. The number of tries was noted just
        // before, so any timer still running would show up as one more.
        f.time.advance(Millis(600'000));
        QVERIFY(waitUntil([&] { return !outbox->isFlushing(); }));
        QCOMPARE(head().state(), PendingState::failed);
        QCOMPARE(head().attempts(), 8);
        QCOMPARE(f.w.server.requestCount(QStringLiteral("POST"), generalPosts), tried);

        // The connection comes back: it goes at once, and what it held after it.
        f.w.server.clearScripts();
        // The outbox already knows it is online, so the connection is reported as lost first and
        // then as back.
        outbox->connectionChanged(false);
        outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
        QCOMPARE(f.bodies(f.random), QStringList{"elsewhere"});
    }

    void retryOfAWaitingHeadSendsAtOnce()
    {
        OutboxWorld f;
        f.answerSends(Reply::error(503, QStringLiteral("Busy.")));
        auto outbox = f.opened();
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->items().first().attempts() == 1 && outbox->isWaitingForBackOff(); }));
        // The virtual clock does not move in this test, so the second POST can only come from the
        // retry and not from the end of the 2 s wait.
        runSync(outbox->retry(id));
        QVERIFY(waitUntil([&] { return f.posts() == 2 && outbox->isWaitingForBackOff(); }));
        // Two POSTs were made but the count is 1: retry set it back to 0 before the send failed
        // again, which also gives the item its full set of tries again.
        QCOMPARE(outbox->items().first().attempts(), 1); // counted again from a fresh start
        f.w.server.clearScripts();
        runSync(outbox->retry(id));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
    }

    void answersAreClassified_data()
    {
        // The rows fall into groups. No answer, 429 and 5xx keep the item queued with a back-off;
        // 401 and the 409 about a changed account ask for sign-in; other refusals, and answers
        // that are not the workspace's, fail the item without a back-off.
        QTest::addColumn<Reply>("reply");
        // state attempts retryable requiresSignIn | needsSignIn interrupted backOff | error
        QTest::addColumn<QString>("expected");
        const QString signIn =
            QStringLiteral("Your session changed. Reopen Ruvo and sign in to this account to resume your outbox.");
        // The one row with interrupted set. The 429 and 500 rows wait just the same, but there the
        // workspace did answer.
        QTest::newRow("no answer") << Reply::dropped() << "queued 1 1 0 | 0 1 1 | " + kWaiting;
        QTest::newRow("429") << Reply::error(429, QStringLiteral("Slow down.")) << "queued 1 1 0 | 0 0 1 | " + kWaiting;
        QTest::newRow("500") << Reply::error(500, QStringLiteral("Oops.")) << "queued 1 1 0 | 0 0 1 | " + kWaiting;
        QTest::newRow("401") << Reply::error(401, QStringLiteral("Sign in.")) << "failed 1 0 1 | 1 0 0 | " + signIn;
        // The status 409 alone does not decide: this wording leads to the sign-in state, while the
        // next row, also 409, is an ordinary refusal whose own text is shown to the person.
        QTest::newRow("409 account changed")
            << Reply::error(409, QStringLiteral("Your account changed on another device."))
            << "failed 1 0 1 | 1 0 0 | " + signIn;
        QTest::newRow("409 other") << Reply::error(409, QStringLiteral("That conversation was archived."))
                                   << "failed 1 0 0 | 0 0 0 | That conversation was archived.";
        QTest::newRow("413") << Reply::error(413, QStringLiteral("Too long.")) << "failed 1 0 0 | 0 0 0 | Too long.";
        // An answer that is not this message, or not the workspace's, waits for Retry or removal.
        const QString notWorkspace =
            QStringLiteral("This address did not return a workspace response. Check your Server URL.");
        // Valid JSON from the address, but not a message, so the general text is used. The rows
        // below that are not JSON, are nested too deep or redirect get the text about the Server
        // URL instead.
        QTest::newRow("200, not a message")
            << Reply::json(200, json::Object{{"ok", true}}) << "failed 1 0 0 | 0 0 0 | " + kCouldNotSend;
        QTest::newRow("200, not JSON") << Reply::raw(200, "<html>Sign in to the hotel network</html>")
                                       << "failed 1 0 0 | 0 0 0 | " + notWorkspace;
        // A hundred opening and a hundred closing brackets are well-formed JSON, so it is the
        // depth alone that gets this answer refused.
        QTest::newRow("200, nested too deep")
            << Reply::raw(200, QByteArray(100, '[') + QByteArray(100, ']'), "application/json")
            << "failed 1 0 0 | 0 0 0 | " + notWorkspace;
        QTest::newRow("redirect") << Reply::empty(302) << "failed 1 0 0 | 0 0 0 | " + notWorkspace;
        // The body looks much like a message, yet the item fails in the same way as with an empty
        // redirect: the status decides, and the redirect does not count as a delivery.
        QTest::newRow("redirect with JSON")
            << Reply::json(301, json::Object{{"id", "m1"}, {"channel_id", "c1"}, {"body", "one"}})
            << "failed 1 0 0 | 0 0 0 | " + notWorkspace;
    }
    void answersAreClassified()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        OutboxWorld f;
        f.answerSends(reply);
        auto outbox = f.opened();
        f.enqueue(*outbox, QStringLiteral("one"), f.general);
        // Waits for the counted attempt and for the end of the flush, since the flags on the
        // outbox are read together with the item below.
        QVERIFY(waitUntil([&] { return outbox->items().first().attempts() == 1 && !outbox->isFlushing(); }));
        const PendingMessage m = outbox->items().first();
        // The flags are written as 0 or 1 in the order the column comment gives, so a failing row
        // shows the whole state at once and not just its first difference.
        const QString got = QStringLiteral("%1 %2 %3 %4 | %5 %6 %7 | %8")
                                .arg(pendingStateName(m.state()))
                                .arg(m.attempts())
                                .arg(int(m.retryable()))
                                .arg(int(m.requiresSignIn()))
                                .arg(int(outbox->needsSignIn()))
                                .arg(int(outbox->interrupted()))
                                .arg(int(outbox->isWaitingForBackOff()))
                                .arg(m.error().value_or(QString()));
        QCOMPARE(got, expected);
        QVERIFY(f.storedEqualsMemory(*outbox));
    }

    // An answer that is not this message (a redirect, another message's JSON) fails it: neither
    // time nor the connection coming back sends it again, only Retry. It holds back only its own
    // conversation.
    void anAnswerThatIsNotTheMessageWaitsForRetry_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<QString>("error");
        QTest::newRow("redirect") << true << "This address did not return a workspace response. Check your Server URL.";
        QTest::newRow("another message") << false << kCouldNotSend;
    }
    void anAnswerThatIsNotTheMessageWaitsForRetry()
    {
        QFETCH(bool, redirect);
        QFETCH(QString, error);
        OutboxWorld f;
        auto outbox = f.opened();
        outbox->connectionChanged(true);
        QStringList delivered;
        connect(outbox.get(), &MessageOutbox::delivered, this,
                [&](const Message &m) { delivered.append(m.clientId().value_or(QString())); });
        // Delivered for real, so that the test has a genuine message from the server to use as the
        // wrong answer afterwards.
        const QString first = f.enqueue(*outbox, QStringLiteral("first"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        const json::Object firstOnServer = f.conversations().message(f.conversations().messageIds(f.general)[0]);

        const QString generalPosts = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        // Both rows send the same body, the JSON of the first message, and differ only in status.
        // With 200 the body is a proper message but carries the client id of another one, and the
        // outbox must not take it as proof that "two" arrived.
        f.w.server.script(QStringLiteral("POST"), generalPosts, Reply::json(redirect ? 302 : 200, firstOnServer),
                          testing::WorkspaceServer::kAlways);
        const QString two = f.enqueue(*outbox, QStringLiteral("two"), f.general).clientId();
        const QString three = f.enqueue(*outbox, QStringLiteral("three"), f.general).clientId();
        const QString elsewhere = f.enqueue(*outbox, QStringLiteral("elsewhere"), f.random).clientId();
        // The two left are "two", failed, and "three", held behind it. "elsewhere" has gone to the
        // other conversation.
        QVERIFY(waitUntil([&] { return outbox->items().size() == 2 && !outbox->isFlushing(); }));
        const PendingMessage head = outbox->items().first();
        QCOMPARE(head.clientId(), two);
        QCOMPARE(head.state(), PendingState::failed);
        QCOMPARE(head.attempts(), 1);
        // Not being retryable is what sets this failure apart from one given up on after
        // back-offs: the reconnect below passes it by.
        QVERIFY(!head.retryable());
        QCOMPARE(head.error(), std::optional<QString>(error));
        QCOMPARE(outbox->items()[1].state(), PendingState::queued);
        QVERIFY(!outbox->isWaitingForBackOff());
        QCOMPARE(delivered, (QStringList{first, elsewhere}));
        QVERIFY(f.storedEqualsMemory(*outbox));

        f.w.server.clearScripts();
        // Noted after the script is gone, so from here on a send would succeed and raise the
        // count. Ten minutes of virtual time, a reconnect and a quiet spell must leave it
        // unchanged.
        const int posts = f.posts();
        f.time.advance(Millis(600'000));
        outbox->connectionChanged(false);
        outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return !outbox->isFlushing(); }));
        quietPeriod();
        QCOMPARE(f.posts(), posts);
        QCOMPARE(outbox->items().first().state(), PendingState::failed);

        runSync(outbox->retry(two));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        // "elsewhere" comes before "two" although it was queued after it, because the failed head
        // held back general alone. Within general the order of queuing is kept.
        QCOMPARE(delivered, (QStringList{first, elsewhere, two, three}));
        QCOMPARE(f.bodies(f.general), (QStringList{"first", "two", "three"}));
    }

    void aFailedItemHoldsBackOnlyItsOwnConversation()
    {
        OutboxWorld f;
        // A single 400, taken by the head. "two" and "four" go to random and get through, while
        // "three" shares general with the failed "one" and waits without being tried.
        f.answerSends(Reply::error(400, QStringLiteral("Not here.")), 1);
        auto outbox = f.opened();
        const QString one = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        f.enqueue(*outbox, QStringLiteral("two"), f.random);
        f.enqueue(*outbox, QStringLiteral("three"), f.general);
        f.enqueue(*outbox, QStringLiteral("four"), f.random);
        QVERIFY(waitUntil([&] { return outbox->items().size() == 2 && !outbox->isFlushing(); }));
        QCOMPARE(f.bodies(f.random), (QStringList{"two", "four"}));
        QCOMPARE(f.bodies(f.general), QStringList());
        QCOMPARE(outbox->items()[0].state(), PendingState::failed);
        QCOMPARE(outbox->items()[1].state(), PendingState::queued);
        QVERIFY(f.storedEqualsMemory(*outbox));

        // Still held back after a restart; retrying sends both in their order.
        outbox.reset();
        // The old outbox has to be gone first, since it holds the account's lock. The new one
        // knows the queue only from the device, so the failed state and the order must have been
        // stored.
        outbox = f.opened();
        QVERIFY(waitUntil([&] { return !outbox->isFlushing(); }));
        QCOMPARE(outbox->items().size(), 2);
        runSync(outbox->retry(one));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), (QStringList{"one", "three"}));
    }

    // A handshake that fails is no answer from the workspace: the item fails and holds every
    // conversation; neither time nor the connection coming back tries it again, only Retry.
    // Removing it lets the others go.
    void aTlsFailureWaitsForRetryHoldingEveryConversation()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // A peer that answers the TLS hello with plain HTTP: the handshake fails.
        QTcpServer plain;
        // Port 0 lets the system pick a free port; the address below asks the server which one it
        // got.
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        int attempts = 0;
        // One signal can stand for several waiting connections, so the loop takes them until none
        // is left. Each accepted connection counts as one try by the outbox, which is how the test
        // sees tries that never become an HTTP request.
        connect(&plain, &QTcpServer::newConnection, &plain, [&plain, &attempts] {
            while (QTcpSocket *s = plain.nextPendingConnection()) {
                ++attempts;
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
        OutboxWorld f;
        // A second api is needed because f.w.api talks to the test workspace. It uses the same
        // token and user but points at the plain server through https. It is declared before the
        // outbox that uses it, so it is destroyed after it.
        RuvoApi api(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort()), Timers::system());
        api.setToken(f.w.token);
        api.setMe(f.w.user(f.w.aliceId));
        MessageOutbox outbox(api, f.services());
        runSync(outbox.takeOver());
        outbox.connectionChanged(true);
        const QString one =
            runSync(outbox.enqueue({}, QStringLiteral("one"), f.general, QStringLiteral("general"))).clientId();
        QVERIFY(waitUntil([&] { return outbox.items().first().attempts() == 1 && !outbox.isFlushing(); }));
        runSync(outbox.enqueue({}, QStringLiteral("two"), f.random, QStringLiteral("random")));
        QVERIFY(waitUntil([&] { return !outbox.isFlushing(); }));
        const PendingMessage m = outbox.items().first();
        QCOMPARE(m.state(), PendingState::failed);
        QVERIFY(!m.retryable());
        QCOMPARE(m.error(), std::optional<QString>(kCouldNotSend));
        QVERIFY(!outbox.isWaitingForBackOff());
        // Unlike a dropped connection, a failed handshake neither starts a back-off nor counts as
        // an interruption, although it too holds all conversations: "two" still has no attempts.
        QVERIFY(!outbox.interrupted());
        QCOMPARE(outbox.items().last().attempts(), 0);
        QCOMPARE(attempts, 1);

        f.time.advance(Millis(600'000));
        outbox.connectionChanged(false);
        outbox.connectionChanged(true);
        QVERIFY(waitUntil([&] { return !outbox.isFlushing(); }));
        quietPeriod();
        // The count is unchanged after ten minutes, a reconnect and a quiet spell, so neither a
        // timer nor the reconnect opened a new connection.
        QCOMPARE(attempts, 1);
        QCOMPARE(outbox.items().first().state(), PendingState::failed);

        // Retry tries it again (and the handshake fails again); the other conversation still waits.
        runSync(outbox.retry(one));
        QVERIFY(waitUntil([&] { return attempts == 2 && !outbox.isFlushing(); }));
        // A second wait is needed because attempts goes up when the connection is accepted, before
        // the outbox has learned that the handshake failed.
        QVERIFY(waitUntil([&] { return outbox.items().first().state() == PendingState::failed; }));
        QCOMPARE(outbox.items().last().attempts(), 0);
        runSync(outbox.remove(one));
        // The third connection is the first try of "two", freed by the removal. It meets the same
        // peer and fails too, so it ends up as the failed head.
        QVERIFY(waitUntil([&] { return attempts == 3 && !outbox.isFlushing(); }));
        QVERIFY(waitUntil([&] { return outbox.items().first().state() == PendingState::failed; }));
        QCOMPARE(outbox.items().first().body(), QStringLiteral("two"));
    }

    void signInFailureHoldsUntilReopened()
    {
        OutboxWorld f;
        // Only the first POST is refused. Later ones would succeed, so an item that stays put is
        // being held by the outbox.
        f.answerSends(Reply::error(401, QStringLiteral("Sign in.")), 1);
        auto outbox = f.opened();
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->needsSignIn() && !outbox->isFlushing(); }));
        // Retry and enqueue are both refused while sign-in is needed, each with its own wording.
        // Nothing is queued that this session could not send.
        QCOMPARE(said(outbox->retry(id)), QString("Reopen Ruvo and sign in to this account before retrying."));
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("two"), f.general, QStringLiteral("general"))),
                 QString("Reopen Ruvo and sign in to this account before sending."));
        outbox.reset();

        // Made but not yet opened, so that the delivered signal is connected before takeOver reads
        // the queue and starts sending.
        auto reopened = f.make();
        int delivered = 0;
        connect(reopened.get(), &MessageOutbox::delivered, this, [&] { ++delivered; });
        runSync(reopened->takeOver());
        QVERIFY(waitUntil([&] { return reopened->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
        QCOMPARE(delivered, 1);
        // The second POST carries the id the item got when it was first queued, so the restart did
        // not turn it into a new message.
        QCOMPARE(f.w.server.requests("POST", "/api/channels/*/messages").last().json().at("client_id").as_string(),
                 id.toStdString());
    }

    void storedItemsReadBackByTheRules()
    {
        OutboxWorld f;
        const QString origin = f.w.api->origin();
        // Four items in stored order. The first two read back as queued although they were stored
        // as sending and as failed. The third used up its 8 tries and stays failed but retryable.
        // The fourth is plainly queued, behind the first two in general.
        json::Array items;
        items.push_back(storedItem(QStringLiteral("sending-1"), f.general, QStringLiteral("one"), "sending"));
        items.push_back(storedItem(QStringLiteral("signin-01"), f.general, QStringLiteral("two"), "failed",
                                   {{"error", "Your session changed."}, {"requires_sign_in", true}}));
        items.push_back(storedItem(QStringLiteral("waiting-1"), f.random, QStringLiteral("three"), "failed",
                                   {{"attempts", 8}, {"error", kGaveUp.toStdString()}, {"retryable", true}}));
        items.push_back(storedItem(QStringLiteral("queued-01"), f.general, QStringLiteral("four"), "queued"));
        // The key comes from a passing outbox that is destroyed at once, so it is not in the way
        // when the real one opens.
        auto key = [&] { return f.make()->storageKey(); }();
        f.storage.values.insert(key, storedDocument(origin, f.w.aliceId, items));

        auto outbox = f.opened();
        // Offline: the items that read back as queued go; the failed one holds back only its own
        // conversation.
        QVERIFY(waitUntil([&] { return outbox->items().size() == 1 && !outbox->isFlushing(); }));
        QCOMPARE(f.postedBodies(), (QStringList{"one", "two", "four"}));
        QCOMPARE(outbox->items().first().state(), PendingState::failed);
        outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        // "three" goes last because it had to wait for the connection. The order within general is
        // not affected by it.
        QCOMPARE(f.postedBodies(), (QStringList{"one", "two", "four", "three"}));
        QCOMPARE(f.bodies(f.general), (QStringList{"one", "two", "four"}));
    }

    void removalThatGetsInFirstIsNeverSent()
    {
        OutboxWorld f;
        f.answerSends(Reply::error(503, QStringLiteral("Busy.")), 1);
        auto outbox = f.opened();
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        f.enqueue(*outbox, QStringLiteral("two"), f.random);
        QVERIFY(waitUntil([&] { return outbox->isWaitingForBackOff(); }));

        // With the store held, both the removal and the flush have to wait for the device, and the
        // order in which they were asked for decides. Here the removal came first, so once the
        // store is released the flush no longer finds "one" and goes on to "two".
        f.storage.hold();
        auto removing = inBackground(outbox->remove(id)); // its write waits on the device
        f.time.advance(Millis(2000));                     // the head's back-off ends meanwhile
        f.storage.release();
        QVERIFY(removing->wait());
        QCOMPARE(removing->result, QStringLiteral("ok"));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.postedBodies(), (QStringList{"one", "two"})); // the failed attempt only
        QCOMPARE(f.bodies(f.general), QStringList());
        QCOMPARE(f.bodies(f.random), QStringList{"two"});
    }

    void aRetryDuringTheSendLeavesItSending()
    {
        OutboxWorld f;
        // The two scripts are used up in order: the first POST gets the 503 that starts the
        // back-off, the second is accepted after 150 ms, long enough for the item to be still on
        // its way when retry and remove are answered.
        f.answerSends(Reply::error(503, QStringLiteral("Busy.")), 1);
        f.answerSends(Reply::real().after(150), 1);
        auto outbox = f.opened();
        int delivered = 0;
        connect(outbox.get(), &MessageOutbox::delivered, this, [&] { ++delivered; });
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->isWaitingForBackOff(); }));

        // "Retry now" on a row still showing "Queued" while the flush marks the head sending,
        // then remove: the retry changes nothing and the removal is refused.
        f.storage.hold();
        // The end of the 2 s back-off starts the flush, whose write marking the head as sending
        // now waits on the held store. Retry and remove are asked after it and so find the item
        // already being sent.
        f.time.advance(Millis(2000));
        auto retrying = inBackground(outbox->retry(id));
        auto removing = inBackground(outbox->remove(id));
        f.storage.release();
        QVERIFY(retrying->wait());
        QCOMPARE(retrying->result, QStringLiteral("ok"));
        QVERIFY(removing->wait());
        QCOMPARE(removing->result, err("Wait for this send to finish before removing it."));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
        // The 503 and the accepted send. A third POST would mean that the retry had put the item
        // back in the queue while it was going out.
        QCOMPARE(f.posts(), 2);
        deliverChanges();
        QCOMPARE(delivered, 1);
    }

    void removalAfterTheSendBeganIsRefused()
    {
        OutboxWorld f;
        f.answerSends(Reply::error(503, QStringLiteral("Busy.")), 1);
        auto outbox = f.opened();
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->isWaitingForBackOff(); }));

        // The mirror image of removalThatGetsInFirstIsNeverSent: here the clock moves before the
        // removal is asked for, so the flush is first in line and the removal comes too late.
        f.storage.hold();
        f.time.advance(Millis(2000));                     // the flush asks to mark the head sending
        auto removing = inBackground(outbox->remove(id)); // asked while that write is still going
        f.storage.release();
        QVERIFY(removing->wait());
        QCOMPARE(removing->result, err("Wait for this send to finish before removing it."));
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.bodies(f.general), QStringList{"one"});
    }

    void deviceWriteFailures()
    {
        OutboxWorld f;
        auto outbox = f.opened();
        // The device is written before memory changes, so a failed write refuses the send and
        // leaves the queue empty. Nothing may show as queued that a restart would lose.
        f.storage.failWrites = true;
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("lost?"), f.general, QStringLiteral("general"))),
                 QStringLiteral("The secure store could not be written."));
        QVERIFY(outbox->items().isEmpty());
        f.storage.failWrites = false;

        // The server took the message but the device could not drop it.
        QList<Message> delivered;
        connect(outbox.get(), &MessageOutbox::delivered, this, [&](const Message &m) { delivered.append(m); });
        // Writes start to fail as the POST reaches the server: after the item was stored as
        // sending, but before the outbox can take it off the device. That is the gap between the
        // server having a message and the device knowing it.
        auto failOnSend = connect(&f.w.server, &testing::WorkspaceServer::requestReceived, this,
                                  [&](const testing::RecordedRequest &) { f.storage.failWrites = true; });
        const QString id = f.enqueue(*outbox, QStringLiteral("one"), f.general).clientId();
        QVERIFY(waitUntil([&] { return outbox->items().first().state() == PendingState::failed; }));
        // Without this, the retry's own request would switch the failure on again.
        disconnect(failOnSend);
        f.storage.failWrites = false;
        const PendingMessage m = outbox->items().first();
        QCOMPARE(m.error(), std::optional<QString>(QStringLiteral(
                                "Couldn’t confirm local delivery. Retry safely with the same message ID.")));
        QVERIFY(m.retryable());
        QCOMPARE(outbox->notice(), std::optional<QString>(MessageOutbox::kDeviceWriteFailed));
        // Memory says failed while the device still says sending, because the write that would
        // have changed it failed too. A restart at this point would read the item as queued and
        // send it again under the same id.
        QVERIFY(f.storage.values.value(outbox->storageKey()).contains(QLatin1String(R"("state":"sending")")));

        outbox->connectionChanged(true);
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.posts(), 2);
        QCOMPARE(f.bodies(f.general), QStringList{"one"}); // sent again with the same id: one message
        deliverChanges();
        // Two POSTs but one delivery: the first answer was not announced, since the item could not
        // be dropped from the device then.
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered.first().clientId(), std::optional<QString>(id));
        QVERIFY(!outbox->notice());
    }

    void anUnreadableDocumentIsNeverTouched()
    {
        OutboxWorld f;
        const QString origin = f.w.api->origin();
        json::Array one;
        one.push_back(storedItem(QStringLiteral("stored-01"), f.general, QStringLiteral("one"), "queued"));
        // One bad item, here with a fractional count, makes the whole document unreadable. It is
        // not skipped, because the next write would then drop it from the device.
        json::Array badItem;
        badItem.push_back(
            storedItem(QStringLiteral("stored-01"), f.general, QStringLiteral("one"), "queued", {{"attempts", 1.5}}));
        const QList<std::pair<const char *, QString>> documents{
            {"not JSON", QStringLiteral("{\"origin\":")},
            {"another account", storedDocument(origin, QStringLiteral("someone-else"), one)},
            {"another origin", storedDocument(QStringLiteral("https://other.example"), f.w.aliceId, one)},
            {"messages not a list",
             QStringLiteral(R"({"origin":"%1","user_id":"%2","messages":{}})").arg(origin, f.w.aliceId)},
            {"an item of the wrong shape", storedDocument(origin, f.w.aliceId, badItem)},
        };
        // All cases use the same key, since the account does not change; insert replaces the
        // document of the case before.
        for (const auto &[name, document] : documents) {
            auto outbox = f.make();
            f.storage.values.insert(outbox->storageKey(), document);
            runSync(outbox->takeOver());
            QVERIFY2(!outbox->isLoaded(), name);
            QCOMPARE(outbox->notice(), std::optional<QString>(MessageOutbox::kUnreadable));
            const QString refused = QString(MessageOutbox::kUnreadable);
            QCOMPARE(said(outbox->enqueue({}, QStringLiteral("new"), f.general, QStringLiteral("general"))), refused);
            QCOMPARE(said(outbox->remove(QStringLiteral("stored-01"))), refused);
            QCOMPARE(said(outbox->retry(QStringLiteral("stored-01"))), refused);
            // Going online and flushing are the two ways a send could start without the person
            // asking. Neither may send or rewrite a queue that was not read.
            outbox->connectionChanged(true);
            runSync(outbox->flush());
            outbox.reset();
            // Compared after the outbox has gone, so a write made while it shuts down would be
            // noticed as well.
            QCOMPARE(f.storage.values.value(f.make()->storageKey()), document);
        }
        QCOMPARE(f.posts(), 0);
    }

    void anUnreadableStoreValueWaitsUntilSetAside()
    {
        OutboxWorld f;
        const QString key = f.make()->storageKey();
        // Two ways of being unreadable lead to the same state: first the store itself cannot give
        // the value back, then it gives a document that belongs to another user.
        for (bool storeCannotRead : {true, false}) {
            if (storeCannotRead)
                f.storage.unreadable.insert(key);
            else
                f.storage.values.insert(key, storedDocument(f.w.api->origin(), QStringLiteral("someone-else"), {}));
            // Every start says so again; nothing replaces the stored outbox.
            for (int start = 0; start < 2; ++start) {
                auto outbox = f.opened();
                QVERIFY(!outbox->isLoaded());
                QVERIFY(outbox->storedOutboxUnreadable());
                QCOMPARE(outbox->notice(), std::optional<QString>(MessageOutbox::kUnreadable));
                QCOMPARE(said(outbox->enqueue({}, QStringLiteral("new"), f.general, QStringLiteral("general"))),
                         QString(MessageOutbox::kUnreadable));
            }
            auto outbox = f.opened();
            runSync(outbox->setAsideUnreadable());
            QVERIFY(outbox->isLoaded());
            QVERIFY(!outbox->notice());
            // The list of keys set aside grows over both rounds of the loop, so it holds 1 entry
            // after the first and 2 after the second, under the same key.
            QCOMPARE(f.storage.asideKeys.size(), storeCannotRead ? 1 : 2);
            QCOMPARE(f.storage.asideKeys.last(), key);
            // The outbox works again without being reopened, and sending this message empties it,
            // so the next round starts from a clean queue.
            f.enqueue(*outbox, QStringLiteral("after"), f.general);
            QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        }
        QCOMPARE(f.bodies(f.general), (QStringList{"after", "after"}));
        // Nothing to set aside once the outbox could be read.
        auto outbox = f.opened();
        const int operations = f.storage.operationCount();
        runSync(outbox->setAsideUnreadable());
        // The number of store operations is unchanged, so with a readable outbox the call returns
        // without touching the device.
        QCOMPARE(f.storage.operationCount(), operations);
    }

    // Three queued, a start with the keyring locked (its prompt dismissed), then unlocked from the
    // prompt the person's next send brings: the queue is read before anything is written, so all
    // four are kept.
    void aLockedKeyringNeverEmptiesTheQueue()
    {
        testing::FakeSecretService &keyring = desktopKeyring();
        OutboxWorld f;
        f.answerSends(Reply::error(503, QStringLiteral("Busy."))); // nothing leaves meanwhile
        QTemporaryDir dir;
        const auto services = [&](platform::SecureStorage &storage) {
            return Services{&f.time, &f.time, &storage, nullptr, nullptr};
        };
        {
            // Uses the real profile storage over a temporary folder and the fake desktop keyring,
            // not the memory store of OutboxWorld, since the test is about what a locked keyring
            // does. The block ends the first start: outbox and storage are gone before the second.
            auto storage = platform::makeProfileStorage(dir.path(), platform::systemKeyring());
            MessageOutbox outbox(*f.w.api, services(*storage));
            runSync(outbox.takeOver());
            for (const char *text : {"one", "two", "three"})
                runSync(outbox.enqueue({}, QString::fromLatin1(text), f.general, QStringLiteral("general")));
            QVERIFY(waitUntil([&] { return outbox.isWaitingForBackOff() && !outbox.isFlushing(); }));
        }
        // Locked, with any unlock prompt turned down, as if the person dismissed it. Opening then
        // fails with the keyring's own text, and so does a send.
        keyring.locked = true;
        keyring.unlockAccepted = false;
        // A fresh storage over the same folder, so nothing can come from what the first one had
        // already unlocked or read.
        auto storage = platform::makeProfileStorage(dir.path(), platform::systemKeyring());
        MessageOutbox outbox(*f.w.api, services(*storage));
        runSync(outbox.takeOver());
        QVERIFY(!outbox.isLoaded());
        QCOMPARE(outbox.notice(), std::optional<QString>(platform::StorageTexts::keyringLocked));
        QCOMPARE(said(outbox.enqueue({}, QStringLiteral("four"), f.general, QStringLiteral("general"))),
                 platform::StorageTexts::keyringLocked);

        // Each send of the person's asks once more, and the one they unlock goes to the device.
        const int promptsBefore = keyring.prompts;
        keyring.unlockAccepted = true;
        runSync(outbox.enqueue({}, QStringLiteral("four"), f.general, QStringLiteral("general")));
        // One prompt covers both the late reading of the queue and the write of the new item. The
        // difference is taken because earlier attempts had already raised the count.
        QCOMPARE(keyring.prompts - promptsBefore, 1);
        QStringList bodies;
        for (const PendingMessage &m : outbox.items())
            bodies << m.body();
        // The three stored items come before the new one, so the queue was loaded first and "four"
        // added to it. Writing "four" on top of an unread queue would have left it alone.
        QCOMPARE(bodies, (QStringList{"one", "two", "three", "four"}));
        // Read back through the storage, because memory alone would not show that all four reached
        // the device.
        const auto stored = runSync(storage->read(outbox.storageKey()));
        QVERIFY(stored);
        QCOMPARE(json::parseObject(stored->toUtf8()).at("messages").as_array().size(), 4u);
    }

    void anotherAccountWritesNothing()
    {
        OutboxWorld f;
        testing::UserSpec spec;
        spec.username = QStringLiteral("bob");
        const QString bobId = f.w.server.workspace().addUser(spec);
        const User alice = f.w.user(f.w.aliceId);
        const User bob = f.w.user(bobId);

        // The account changes while the stored outbox is being read: nothing is written.
        {
            // The read is held so that the switch to bob falls between the start of the opening
            // and the arrival of the data. The outbox has to check the account again after the
            // read.
            f.storage.hold();
            auto outbox = f.make();
            auto opening = inBackground(outbox->takeOver());
            f.w.api->setMe(bob);
            f.storage.release();
            QVERIFY(opening->wait());
            QVERIFY(!outbox->isLoaded());
            QCOMPARE(f.storage.operationCount(), 1); // the read
            // Alice is signed in again, since the rest of the test opens an outbox for her
            // account.
            f.w.api->setMe(alice);
        }

        // Once the device holds the item the send counts as queued, even if the account changed
        // during the write.
        auto outbox = f.opened();
        f.storage.hold();
        // Alice is still the user when enqueue starts, and the change comes while its write is
        // held. The item is already on its way to her part of the store, so the call ends in ok
        // and not in a refusal the person might answer by sending twice.
        auto queuing = inBackground(outbox->enqueue({}, QStringLiteral("one"), f.general, QStringLiteral("general")));
        f.w.api->setMe(bob);
        f.storage.release();
        QVERIFY(queuing->wait());
        QCOMPARE(queuing->result, QStringLiteral("ok"));
        const QString stored = f.storage.values.value(outbox->storageKey());
        QVERIFY(stored.contains(QLatin1String(R"("body":"one")")));

        // Taken now to show that the refused calls below neither change a value nor make a single
        // store operation, not even a read.
        const auto before = f.storage.values;
        const int operations = f.storage.operationCount();
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("two"), f.general, QStringLiteral("general"))),
                 QString("Please sign in to send messages."));
        QCOMPARE(said(outbox->retry(QStringLiteral("whatever-1"))), QString("This account is no longer active."));
        QCOMPARE(said(outbox->remove(QStringLiteral("whatever-1"))), QString("This account is no longer active."));
        runSync(outbox->flush());
        QCOMPARE(f.storage.values, before);
        QCOMPARE(f.storage.operationCount(), operations);
        // Alice's queued message was not sent either: with bob signed in it would have gone out
        // under his name.
        QCOMPARE(f.posts(), 0);
    }

    void oneOutboxPerAccountAcrossWindows()
    {
        OutboxWorld f;
        // A refused message stays in the queue, which gives the later outboxes something to find
        // when they take over.
        f.answerSends(Reply::error(400, QStringLiteral("Not here.")), 1);
        auto first = f.opened();
        f.enqueue(*first, QStringLiteral("kept"), f.general);
        QVERIFY(waitUntil([&] { return first->items().first().state() == PendingState::failed; }));

        // A second outbox of this process for the same account.
        auto second = f.opened();
        QVERIFY(!second->isLoaded());
        QCOMPARE(second->notice(), std::optional<QString>(MessageOutbox::kLockedElsewhere));
        QCOMPARE(said(second->enqueue({}, QStringLiteral("here"), f.general, QStringLiteral("general"))),
                 QString(MessageOutbox::kLockedElsewhere));
        // Signing out would erase a queue that another window is using, so without the lock it is
        // refused.
        QCOMPARE(said(second->discardAndStop()), QString("Close the other Ruvo window before signing out here."));
        // The first outbox still holds the lock, so this retry fails and has to set up the next
        // one. That one is due a full kLockRetry later, which is why the check below looks 1 ms
        // before that moment and then at it.
        f.time.advance(MessageOutbox::kLockRetry);
        QVERIFY(!second->isLoaded());
        first.reset();
        f.time.advance(MessageOutbox::kLockRetry - Millis(1));
        QVERIFY(!second->isLoaded());
        f.time.advance(Millis(1));
        QVERIFY(waitUntil([&] { return second->isLoaded(); }));
        QCOMPARE(second->items().size(), 1);
        QCOMPARE(second->items().first().body(), QStringLiteral("kept"));
        QVERIFY(!second->notice());

        // takeOver tries at once.
        auto third = f.opened();
        QVERIFY(!third->isLoaded());
        second.reset();
        // The clock does not move here, so the lock is taken by this call and not by the timed
        // retry.
        runSync(third->takeOver());
        QVERIFY(third->isLoaded());

        // Another process holding the lock, then ending.
        third.reset();
        // The path of the lock file follows from the storage key, so the helper process takes the
        // very lock that an outbox of this account would ask for. The third outbox was released
        // first, so only the helper can be the reason for the refusal.
        const QString path = QDir(QDir(platform::dataDir()).filePath(ExclusiveOutboxFileLease::folderName()))
                                 .filePath(ExclusiveOutboxFileLease::lockFileName(f.make()->storageKey()));
        OtherProcessLock other(path);
        QVERIFY(other.holds());
        auto fourth = f.opened();
        QCOMPARE(fourth->notice(), std::optional<QString>(MessageOutbox::kLockedElsewhere));
        other.stop();
        f.time.advance(MessageOutbox::kLockRetry);
        QVERIFY(waitUntil([&] { return fourth->isLoaded(); }));
        QCOMPARE(fourth->items().size(), 1);
    }

    // Marked discarded at sign-out, the outbox sends nothing more, not even after a send already on
    // its way; the mark names the session by a digest of its token, never the token. Taken back,
    // the queue goes on.
    void aMarkedOutboxSendsNothingMore()
    {
        OutboxWorld f;
        f.answerSends(Reply::real().after(200), 1);
        auto outbox = f.opened();
        // Marked as the first send reaches the workspace, well before its answer.
        bool marking = false;
        connect(&f.w.server, &testing::WorkspaceServer::requestReceived, this, [&] {
            // std::exchange gives back the old value, so the first request marks the outbox and
            // any later one does nothing. The call is detached because a signal handler cannot
            // wait for it.
            if (!std::exchange(marking, true))
                ruvo::detach(outbox->markDiscarded());
        });
        f.enqueue(*outbox, QStringLiteral("one"), f.general);
        f.enqueue(*outbox, QStringLiteral("two"), f.general);
        // Waits for the flag in memory and for the mark in the store, since the checks below read
        // the stored value.
        QVERIFY(waitUntil(
            [&] { return outbox->isMarkedDiscarded() && f.storage.values.contains(outbox->discardMarkKey()); }));
        QCOMPARE(outbox->discardMarkKey(), QStringLiteral("ruvo.discarded.v1.") + outbox->storageKey());
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(f.w.token.toUtf8(), QCryptographicHash::Sha256).toHex());
        // The stored mark is the SHA-256 of the token in hex. It can be compared with the digest
        // of a session's token without the token itself being written down.
        QCOMPARE(f.storage.values.value(outbox->discardMarkKey()), digest);
        // The send that was under way still completes and leaves the queue; "two" stays behind and
        // is not tried.
        QVERIFY(waitUntil([&] { return outbox->items().size() == 1 && !outbox->isFlushing(); }));
        quietPeriod();
        QCOMPARE(f.postedBodies(), QStringList{"one"});
        // Nothing is taken that would not be sent.
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("later"), f.general, QStringLiteral("general"))),
                 QString("Please sign in to send messages."));
        QCOMPARE(outbox->items().size(), 1);

        runSync(outbox->unmarkDiscarded());
        QVERIFY(!f.storage.values.contains(outbox->discardMarkKey()));
        // Taking the mark back starts the queue again by itself: no retry, flush or reconnect is
        // called here.
        QVERIFY(waitUntil([&] { return outbox->items().isEmpty(); }));
        QCOMPARE(f.postedBodies(), (QStringList{"one", "two"}));
    }

    // A sign-out began while the queue could not be read, then failed, and the store would not take
    // the mark back. The queue read again later is the queue kept, not one to erase: the mark goes
    // first, and the sign-out is not finished behind the person's back.
    void aMarkLeftByAFailedSignOutNeverErasesTheQueue()
    {
        OutboxWorld f;
        // Each send is refused, so "kept" stays in the stored queue after its outbox is gone.
        f.answerSends(Reply::error(400, QStringLiteral("Not here.")));
        {
            auto earlier = f.opened();
            f.enqueue(*earlier, QStringLiteral("kept"), f.general);
            QVERIFY(waitUntil([&] { return earlier->items().first().state() == PendingState::failed; }));
        }
        f.storage.failReads = true;
        auto outbox = f.opened();
        // The lock and the queue are separate: the outbox holds the account's lock although
        // reading failed. The sign-out below starts from this state.
        QVERIFY(outbox->isLeased() && !outbox->isLoaded());
        f.storage.failReads = false;
        runSync(outbox->markDiscarded());
        f.storage.failWrites = true;
        // The failed write leaves the two sides apart: the mark is still in the store, while the
        // outbox in memory no longer counts as marked. The next opening has to settle this in
        // favour of keeping the queue.
        QCOMPARE(said(outbox->unmarkDiscarded()), QString("The secure store could not be written."));
        QVERIFY(f.storage.values.contains(outbox->discardMarkKey()));
        QVERIFY(!outbox->isMarkedDiscarded());
        f.storage.failWrites = false;

        // The signal must not fire: the mark was left by a sign-out that this same outbox took
        // back, not by one that was cut short and should be finished.
        QSignalSpy found(outbox.get(), &LeasedDocument::cutShortSignOutFound);
        runSync(outbox->takeOver());
        QVERIFY(outbox->isLoaded());
        QCOMPARE(outbox->items().size(), 1);
        QCOMPARE(outbox->items().first().body(), QStringLiteral("kept"));
        // The stored mark is gone after the reading, so a later start does not come across it and
        // erase the queue.
        QVERIFY(!f.storage.values.contains(outbox->discardMarkKey()));
        QVERIFY(!outbox->isMarkedDiscarded());
        QCOMPARE(found.count(), 0);
    }

    void discardAndStopErasesAndLetsGo()
    {
        OutboxWorld f;
        f.answerSends(Reply::error(400, QStringLiteral("Not here.")), 1);
        auto outbox = f.opened();
        f.enqueue(*outbox, QStringLiteral("kept"), f.general);
        QVERIFY(waitUntil([&] { return outbox->items().first().state() == PendingState::failed; }));
        // Does the work of a completed sign-out in one call: memory is emptied, the stored value
        // is deleted, later sends are refused and the lock is released while the outbox object
        // still exists.
        runSync(outbox->discardAndStop());
        QVERIFY(outbox->items().isEmpty());
        QVERIFY(!f.storage.values.contains(outbox->storageKey()));
        QCOMPARE(said(outbox->enqueue({}, QStringLiteral("after"), f.general, QStringLiteral("general"))),
                 QString("Please sign in to send messages."));
        auto next = f.opened(); // the lock was given up
        QVERIFY(next->isLoaded());
        QVERIFY(next->items().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
