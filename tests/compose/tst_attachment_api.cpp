// The file calls against the test workspace over loopback: the streamed upload with its checks,
// downloads and deletes, the answers they turn into sentences, and their time limits.

#include "server/attachment_api.h"
#include "server/tst_api_support.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::AttachmentsDomain;
using ruvo::testing::Reply;

namespace {

// Chunks given in turn; records how far it was read and whether the reader gave up on it.
struct SourceLog {
    // Counts calls to next(), including one that finds the end of the data or throws, so 0 means
    // the source was not touched at all.
    int reads = 0;
    bool cancelled = false;
};

// The upload takes the source over by unique_ptr, so a test can't look at it afterwards. What
// happened is written to the shared log instead, which the test keeps a reference to and reads
// once the call has ended.
class ListSource : public ChunkSource {
public:
    // With failAt0 set, each read throws that text and the chunks are not handed out. Without it
    // the chunks come in list order.
    ListSource(QList<QByteArray> chunks, std::shared_ptr<SourceLog> log, std::optional<QString> failAt0 = {})
        : m_chunks(std::move(chunks)), m_log(std::move(log)), m_fail(std::move(failAt0))
    {}
    std::optional<QByteArray> next() override
    {
        // Counted before the throw below, so a source that fails on its first read still shows
        // reads > 0. The "exactly the cap" row relies on this to tell a failed read from an upload
        // refused up front.
        ++m_log->reads;
        if (m_fail)
            throw RuvoError(*m_fail);
        // The end is nullopt, not an empty chunk, and asking again after the end gives nullopt
        // again.
        if (m_chunks.isEmpty())
            return std::nullopt;
        return m_chunks.takeFirst();
    }
    // Just records the call. The chunks stay in place, so a read after cancel would still be
    // answered and counted.
    void cancel() override { m_log->cancelled = true; }

private:
    QList<QByteArray> m_chunks;
    std::shared_ptr<SourceLog> m_log;
    std::optional<QString> m_fail;
};

// The star stands for the channel id. The same pattern is used to script answers and to find or
// count the requests that arrived.
const QString kUploads = QStringLiteral("/api/channels/*/attachments");

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot's _data partner first to
// get its rows. Every test builds its own SignedIn, so scripted answers and stored files don't
// carry over from one test or row to the next.
class TestAttachmentApi : public QObject {
    Q_OBJECT

private slots:
    void uploadStreamsTheFile();
    void uploadRefusesWrongLengths_data();
    void uploadRefusesWrongLengths();
    void uploadAnswers_data();
    void uploadAnswers();
    void download_data();
    void download();
    void deleteUnused();
    void timeLimits();
    void refusedSessionIsRejected();
    void ownerAbortEndsTheTransfer();
};

// Checks one upload from three sides: what the caller gets back, what the server stored, and the
// raw request that carried it.
void TestAttachmentApi::uploadStreamsTheFile()
{
    SignedIn w;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    auto log = std::make_shared<SourceLog>();
    QList<std::pair<qint64, qint64>> progress;
    // Captures locals by reference, so the upload has to end before this function does. The
    // outcome() call below gives its result inside this scope.
    UploadProgress onProgress = [&](qint64 sent, qint64 total) { progress.push_back({sent, total}); };
    Attachment uploaded;
    // A name from outside: the quote is escaped and the line break dropped in the part header.
    const QString name = QStringLiteral("re\"port\r\n.txt");
    QCOMPARE(outcome(uploadAttachmentStream(*w.api, channel, name,
                                            std::make_unique<ListSource>(QList<QByteArray>{"abcd", "efgh", "ij"}, log),
                                            10, onProgress),
                     [&](const Attachment &a) { uploaded = a; }),
             "ok");
    // The quote survives the round trip because it is escaped in the header, while the carriage
    // return and line feed are gone for good.
    QCOMPARE(uploaded.name(), QStringLiteral("re\"port.txt"));
    QCOMPARE(uploaded.size(), 10);
    QVERIFY(uploaded.createdAt());
    QCOMPARE(w.server.workspace().get<AttachmentsDomain>().content(uploaded.id()), QByteArray("abcdefghij"));
    // Progress is the running sum after each chunk: 4, then 4 + 4 = 8, then 8 + 2 = 10, against
    // the announced total of 10. There is no opening report of 0, and a report added or left out
    // fails the comparison.
    const QList<std::pair<qint64, qint64>> expected{{4, 10}, {8, 10}, {10, 10}};
    QCOMPARE(progress, expected);
    // A source read to its end is not cancelled. The refused uploads in uploadRefusesWrongLengths
    // expect the opposite.
    QVERIFY(!log->cancelled);

    const auto request = w.server.lastRequest(QStringLiteral("POST"), kUploads);
    QVERIFY(request);
    QCOMPARE(request->header("Authorization"), "Bearer " + w.token.toUtf8());
    QCOMPARE(request->header("X-Ruvo-Account"), w.aliceId.toUtf8());
    QVERIFY(request->header("Content-Type").startsWith("multipart/form-data; boundary="));
    // Looks at the raw bytes, where the backslash before the quote is still visible. Without it
    // the quote would end the filename parameter early.
    QVERIFY(request->body.contains("name=\"file\"; filename=\"re\\\"port.txt\"\r\n"));
    // The three chunks have to follow the blank line back to back and run straight into the next
    // boundary. Anything written between chunks would end up inside the stored file.
    QVERIFY(request->body.contains("Content-Type: application/octet-stream\r\n\r\nabcdefghij\r\n--"));

    // Bytes in memory go the same way, as one chunk.
    QCOMPARE(outcome(uploadAttachment(*w.api, channel, QStringLiteral("voice.wav"), QByteArray("RIFF....")),
                     [&](const Attachment &a) { uploaded = a; }),
             "ok");
    QCOMPARE(w.server.workspace().get<AttachmentsDomain>().content(uploaded.id()), QByteArray("RIFF...."));
}

// The "sent" column says whether the source is read at all. False means that the announced length
// alone is enough to refuse, so no request may reach the server.
void TestAttachmentApi::uploadRefusesWrongLengths_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<std::optional<QString>>("sourceError");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("sent");

    const QString badLength = QStringLiteral("api 400 Choose a file between 1 byte and 100 MB.");
    QTest::newRow("empty") << qint64(0) << QList<QByteArray>{} << std::optional<QString>() << badLength << false;
    // 104,857,601 is 100 x 1,048,576 + 1, one byte over the cap. A one-byte chunk is enough as
    // content because the refusal comes before any read.
    QTest::newRow("over the cap") << qint64(104'857'601) << QList<QByteArray>{"x"} << std::optional<QString>()
                                  << badLength << false;
    // 9 bytes are announced and 5 + 5 = 10 arrive, so the second chunk crosses the announced
    // length. The check therefore has to run during the transfer.
    QTest::newRow("longer than announced")
        << qint64(9) << QList<QByteArray>{"abcde", "fghij"} << std::optional<QString>()
        << QStringLiteral("api 413 This file changed size or is larger than the 100 MB limit.") << true;
    // 4 + 4 = 8 of the 9 announced bytes. This shows up when the source reports its end, since no
    // single chunk is wrong.
    QTest::newRow("shorter than announced")
        << qint64(9) << QList<QByteArray>{"abcd", "efgh"} << std::optional<QString>()
        << QStringLiteral("api 400 This file changed while uploading. Choose it again.") << true;
    // The cap itself passes the length check: the body is read (and here fails unchanged).
    QTest::newRow("exactly the cap, source fails")
        << qint64(104'857'600) << QList<QByteArray>{} << std::optional<QString>(QStringLiteral("disk gone"))
        << QStringLiteral("error disk gone") << true;
}

void TestAttachmentApi::uploadRefusesWrongLengths()
{
    QFETCH(qint64, length);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(std::optional<QString>, sourceError);
    QFETCH(QString, result);
    QFETCH(bool, sent);

    SignedIn w;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    auto log = std::make_shared<SourceLog>();
    QCOMPARE(outcome(uploadAttachmentStream(*w.api, channel, QStringLiteral("a.bin"),
                                            std::make_unique<ListSource>(chunks, log, sourceError), length)),
             result);
    // Holds for every row, also for those refused before the first read: the upload owns the
    // source and has to release it on each of these ways out.
    QVERIFY(log->cancelled);
    QCOMPARE(log->reads > 0, sent);
    // A body that breaks off or has the wrong length must not leave a file behind on the server.
    QCOMPARE(w.server.workspace().get<AttachmentsDomain>().storedCount(), 0);
    // The other rows leave the request count open, because a request may already be under way when
    // the source turns out wrong.
    if (!sent)
        QCOMPARE(w.server.requestCount(QStringLiteral("POST"), kUploads), 0);
}

void TestAttachmentApi::uploadAnswers_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("result");

    const QString notCompleted = QStringLiteral("Your workspace could not complete the file request.");
    json::Object refusal;
    refusal["error"] = "You are not in this conversation.";
    // A JSON object with a name and a size but no id, so it reads as JSON yet can't become an
    // Attachment. It feeds the "not an attachment" row.
    json::Object noId;
    noId["name"] = "a.bin";
    noId["size"] = 3;
    // The target is a path of the same server, so a client that followed the redirect would show
    // up in the request count that uploadAnswers checks.
    Reply redirect = Reply::empty(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/elsewhere")));

    // The body is not JSON, so its text is not shown. The status is kept and a general sentence
    // takes the place of the page.
    QTest::newRow("html 500") << Reply::raw(500, "<html>Oops</html>") << "api 500 " + notCompleted;
    QTest::newRow("error text") << Reply::json(403, refusal)
                                << QStringLiteral("api 403 You are not in this conversation.");
    // A JSON object without "error" gets another sentence than a body that isn't JSON, so the two
    // cases must stay apart.
    QTest::newRow("error without text") << Reply::json(400, json::Object())
                                        << QStringLiteral("api 400 File request failed.");
    QTest::newRow("redirect, not followed") << redirect << "api 302 " + notCompleted;
    // 65,537 is 64 x 1,024 + 1. The result carries 413 although the server answered 201: the size
    // limit on the answer wins over its status.
    QTest::newRow("answer over 64 KiB") << Reply::raw(201, QByteArray(65'537, ' '), "application/json")
                                        << "api 413 " + notCompleted;
    QTest::newRow("not an attachment") << Reply::json(201, noId) << QStringLiteral("parse");
    // Valid JSON with a success status, but an array. The 201 stays in the result even though the
    // call fails.
    QTest::newRow("not an object") << Reply::raw(201, "[1]", "application/json") << "api 201 " + notCompleted;
}

void TestAttachmentApi::uploadAnswers()
{
    QFETCH(Reply, reply);
    QFETCH(QString, result);
    SignedIn w;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    w.server.script(QStringLiteral("POST"), kUploads, reply);
    QCOMPARE(outcome(uploadAttachment(*w.api, channel, QStringLiteral("a.bin"), QByteArray("abc"))), result);
    QCOMPARE(w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/elsewhere")), 0);
}

// A row without a reply leaves the server to answer with the file that download() stored. The
// others script the answer.
void TestAttachmentApi::download_data()
{
    QTest::addColumn<std::optional<Reply>>("reply");
    QTest::addColumn<bool>("inlineForm");
    QTest::addColumn<QString>("result");

    const QString notCompleted = QStringLiteral("Your workspace could not complete the file request.");
    json::Object refusal;
    refusal["error"] = "This file was removed.";
    Reply redirect = Reply::empty(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/elsewhere")));

    QTest::newRow("stored") << std::optional<Reply>() << false << QStringLiteral("ok");
    QTest::newRow("stored, inline") << std::optional<Reply>() << true << QStringLiteral("ok");
    // A 2xx status alone is not a file: 204 has no content and becomes an error instead of an
    // empty download.
    QTest::newRow("204") << std::optional<Reply>(Reply::empty(204)) << false
                         << QStringLiteral("api 204 This file is not available.");
    QTest::newRow("redirect, not followed")
        << std::optional<Reply>(redirect) << false << QStringLiteral("api 302 This file is not available.");
    QTest::newRow("error text") << std::optional<Reply>(Reply::json(403, refusal)) << false
                                << QStringLiteral("api 403 This file was removed.");
    QTest::newRow("html 500") << std::optional<Reply>(Reply::raw(500, "<html>Oops</html>")) << false
                              << "api 500 " + notCompleted;
    // The body of an error has its own limit of 64 KiB, and going over it turns the 404 into 413.
    QTest::newRow("error body over 64 KiB")
        << std::optional<Reply>(Reply::raw(404, QByteArray(65'537, 'x'))) << false << "api 413 " + notCompleted;
    // One byte over 100 x 1,048,576. This limit on the file itself has its own sentence, unlike
    // the limit on an error body in the row above.
    QTest::newRow("over 100 MiB") << std::optional<Reply>(
        Reply::raw(200, QByteArray(104'857'601, 'x'), "application/octet-stream"))
                                  << false << QStringLiteral("api 413 This file is larger than the 100 MB limit.");
}

void TestAttachmentApi::download()
{
    QFETCH(std::optional<Reply>, reply);
    QFETCH(bool, inlineForm);
    QFETCH(QString, result);
    SignedIn w;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    const QString id = w.server.workspace().get<AttachmentsDomain>().upload(w.aliceId, channel, QStringLiteral("a.bin"),
                                                                            QByteArray("stored bytes"));
    if (reply)
        w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"), *reply);
    // The size of 12 matches the length of "stored bytes", the content uploaded above.
    const Attachment attachment = Attachment({.id = id, .name = QStringLiteral("a.bin"), .size = 12});
    QByteArray bytes;
    QCOMPARE(outcome(attachmentBytes(*w.api, attachment, inlineForm), [&](const QByteArray &b) { bytes = b; }), result);
    const auto request = w.server.lastRequest(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"));
    QVERIFY(request);
    // The parameter is left out altogether when the inline form isn't wanted, not sent with
    // another value.
    QCOMPARE(request->queryItem(QStringLiteral("inline")),
             inlineForm ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
    if (result == QLatin1String("ok"))
        QCOMPARE(bytes, QByteArray("stored bytes"));
    QCOMPARE(w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/elsewhere")), 0);
}

// Deleting counts as done once the file is gone, whoever removed it, while other refusals reach
// the caller with their sentence.
void TestAttachmentApi::deleteUnused()
{
    SignedIn w;
    auto &files = w.server.workspace().get<AttachmentsDomain>();
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    const QString id = files.upload(w.aliceId, channel, QStringLiteral("a.bin"), QByteArray("abc"));

    QCOMPARE(outcome(deleteUnusedAttachment(*w.api, id)), "ok");
    QVERIFY(files.isDeleted(id));
    // Already gone (404) completes too.
    QCOMPARE(outcome(deleteUnusedAttachment(*w.api, id)), "ok");

    json::Object refusal;
    refusal["error"] = "Not yours.";
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*"), Reply::json(403, refusal));
    // No file "f9" was uploaded, so without the scripted 403 the server's own 404 would be taken
    // as success.
    QCOMPARE(outcome(deleteUnusedAttachment(*w.api, QStringLiteral("f9"))), "api 403 Not yours.");
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*"), Reply::raw(500, "<html/>"));
    QCOMPARE(outcome(deleteUnusedAttachment(*w.api, QStringLiteral("f9"))),
             "api 500 Your workspace could not complete the file request.");

    // An id that would change the path never leaves the client.
    w.server.clearRequests();
    // As a path segment, ".." would climb from /api/attachments/ to /api/, and "." would name the
    // collection itself. Both ids have to be refused before a request is built.
    QCOMPARE(outcome(deleteUnusedAttachment(*w.api, QStringLiteral(".."))), "api 400 File request failed.");
    QCOMPARE(outcome(attachmentBytes(*w.api, Attachment({.id = QStringLiteral("."), .name = QStringLiteral("n")}))),
             "api 400 File request failed.");
    QCOMPARE(w.server.requests().size(), 0);
}

// A 401 to a file call ends the session as it does for every other call, but only for the session
// the call went out with.
void TestAttachmentApi::refusedSessionIsRejected()
{
    SignedIn w;
    int rejected = 0;
    w.api->setOnSessionRejected([&] { ++rejected; });
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    const Attachment file({.id = QStringLiteral("f1"), .name = QStringLiteral("n")});
    // The calls are wrapped in functions so that they start inside the loop, after the 401 for
    // their method has been scripted.
    const struct {
        const char *method;
        QString path;
        std::function<QString()> call;
    } cases[] = {
        {"POST", kUploads, [&] { return outcome(uploadAttachment(*w.api, channel, QStringLiteral("a.bin"), "abc")); }},
        {"GET", QStringLiteral("/api/attachments/*"), [&] { return outcome(attachmentBytes(*w.api, file)); }},
        {"DELETE", QStringLiteral("/api/attachments/*"),
         [&] { return outcome(deleteUnusedAttachment(*w.api, QStringLiteral("f1"))); }},
    };
    for (const auto &c : cases) {
        w.server.script(QString::fromLatin1(c.method), c.path, Reply::error(401, QStringLiteral("Signed out.")));
        QCOMPARE(c.call(), QStringLiteral("api 401 Signed out."));
        // Exactly one notice per refused call. The counter is reset below so that a missing notice
        // in one case can't be hidden by a double one in another.
        QCOMPARE(rejected, 1);
        rejected = 0;
    }
    // A refusal of a token that was replaced meanwhile is not this session's.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"),
                    Reply::error(401, QStringLiteral("Signed out.")).after(300));
    // Runs in the background so that the token can be replaced while the server is still holding
    // back its 401.
    const auto running = inBackground(attachmentBytes(*w.api, file));
    // The count of 2 is the GET from the loop above plus this one. Waiting for it makes sure the
    // request left with the old token before the new one is set.
    QVERIFY(waitUntil(
        [&] { return w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/attachments/*")) == 2; }));
    w.api->setToken(QStringLiteral("a newer token"));
    QVERIFY(running->wait());
    QCOMPARE(rejected, 0);
}

// The owner going away ends the transfer itself: its connection closes and nothing more is read.
void TestAttachmentApi::ownerAbortEndsTheTransfer()
{
    SignedIn w;
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"), Reply::hanging());
    const AbortSignal abort;
    const auto running = inBackground(
        attachmentBytes(*w.api, Attachment({.id = QStringLiteral("f1"), .name = QStringLiteral("n")}), false, abort));
    // The abort has to hit a transfer that is under way. Without this wait it could come before
    // the request was sent and test something else.
    QVERIFY(waitUntil([&] { return !w.server.requests().isEmpty(); }));
    abort.abort();
    // The scripted answer hangs, so the call can't finish by itself within this time. Only the
    // abort can end it.
    QVERIFY(running->wait(2000));
    QCOMPARE(running->result, QStringLiteral("error The work was stopped."));
}

// Moves virtual time to just before and then onto each limit, so limits of up to eleven minutes
// are checked without waiting for them.
void TestAttachmentApi::timeLimits()
{
    SignedIn w;
    FakeTime time;
    // A client of its own, because the time limits have to run on the FakeTime. It gets the token
    // and the user by hand, since the sign-in belongs to w.api.
    RuvoApi api(w.server.origin(), time);
    api.setToken(w.token);
    api.setMe(w.user(w.aliceId));
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    w.server.script(QStringLiteral("POST"), kUploads, Reply::hanging(), ruvo::testing::WorkspaceServer::kAlways);
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"), Reply::hanging(),
                    ruvo::testing::WorkspaceServer::kAlways);
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*"), Reply::hanging(),
                    ruvo::testing::WorkspaceServer::kAlways);

    // The start function delays the call until its turn in the loop. Started together, all three
    // would share one request log and one clock.
    struct Case {
        std::function<std::shared_ptr<Background>()> start;
        QString method;
        int limitSeconds;
        QString result;
    };
    // 660 seconds for the two transfers and 15 for the delete. The transfers end as "api 0"
    // errors, while the delete ends as a plain error without a status.
    const QList<Case> cases{
        {[&] { return inBackground(uploadAttachment(api, channel, QStringLiteral("a.bin"), QByteArray("abc"))); },
         QStringLiteral("POST"), 660,
         QStringLiteral("api 0 Upload took too long. Your message is still here. Try again.")},
        {[&] {
             return inBackground(
                 attachmentBytes(api, Attachment({.id = QStringLiteral("f1"), .name = QStringLiteral("n")})));
         },
         QStringLiteral("GET"), 660, QStringLiteral("api 0 This download took too long. Please try again.")},
        {[&] { return inBackground(deleteUnusedAttachment(api, QStringLiteral("f1"))); }, QStringLiteral("DELETE"), 15,
         QStringLiteral("error The file request took too long.")},
    };
    for (const Case &c : cases) {
        // Drops the request of the previous case. Otherwise the wait below would be satisfied at
        // once and time would move before this call had reached the server.
        w.server.clearRequests();
        const auto running = c.start();
        QVERIFY(waitUntil([&] { return !w.server.requests().isEmpty(); }));
        // For 660 seconds this is 659,999 ms, the last moment at which the call must still be
        // running. The single millisecond added below reaches the limit.
        time.advance(Millis(c.limitSeconds * 1000 - 1));
        // Lets the event loop run once, so that a limit that fired too early has a chance to
        // finish the call. Without it the check below could pass by mistake.
        oneTurn();
        QVERIFY2(!running->done, qPrintable(c.method));
        time.advance(Millis(1));
        QVERIFY(running->wait());
        QCOMPARE(running->result, c.result);
    }
}

} // namespace RUVO_TEST_FILE

// The Q_OBJECT class is declared in this source file, so the generated moc code has to be included
// below for its slots and meta-object to exist.
RUVO_TEST_GUILESS_MAIN(TestAttachmentApi)
#include "tst_attachment_api.moc"
