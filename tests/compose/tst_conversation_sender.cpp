// Sending into conversations from outside the composer, against the test workspace: the sender's
// all-or-nothing promise (uploads deleted on every way it fails), a send-to run over several
// conversations with its ticking order, retries and statuses, forwarding and dropped files.

#include "compose/sharing/conversation_sender.h"
#include "compose/sharing/dropped_files.h"
#include "compose/sharing/forwarding.h"
#include "compose/sharing/send_to.h"
#include "outbox_support.h"
#include "support/changes.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::AttachmentsDomain;
using ruvo::testing::Reply;

namespace {

// The star stands for any channel id, so the same pattern counts and scripts uploads to every
// conversation.
const QString kUploads = QStringLiteral("/api/channels/*/attachments");

// Bytes in memory whose reading runs a hook first (to change the world mid-upload).
class HookedFile : public AttachableFile {
public:
    HookedFile(QString name, QByteArray bytes) : m_name(std::move(name)), m_bytes(std::move(bytes)) {}
    // May stay empty. It runs in openRead(), which the sender reaches when that file's turn comes,
    // so a hook on the second file fires after the first has been uploaded. Asking for the length
    // or for readAsBytes() does not run it.
    std::function<void()> beforeRead;
    QString name() const override { return m_name; }
    std::optional<qint64> lengthSync() const override { return m_bytes.size(); }
    QCoro::Task<std::optional<qint64>> length() override { co_return m_bytes.size(); }
    ChunkSourcePtr openRead() override
    {
        if (beforeRead)
            beforeRead();
        return bytesChunkSource(m_bytes);
    }
    QCoro::Task<QByteArray> readAsBytes() override { co_return m_bytes; }

private:
    QString m_name;
    QByteArray m_bytes;
};

AttachableFilePtr bytesFile(const QString &name, const QByteArray &bytes = "abc")
{
    return std::make_shared<BytesAttachableFile>(name, bytes);
}

// Without lastUs the channel has no last message time at all, which recentFirst() puts after those
// that have one.
Channel channelOf(const QString &id, const QString &name, std::optional<qint64> lastUs = std::nullopt, bool dm = false)
{
    Channel::Data d{.id = id, .name = name, .isDm = dm};
    if (lastUs)
        d.lastMessageAt = Timestamp::fromUs(*lastUs);
    return Channel(d);
}

// Adds an opened outbox to the shared test world. The base is built before this member and
// destroyed after it, so the server and storage that the outbox works with outlive it.
struct World : OutboxWorld {
    std::unique_ptr<MessageOutbox> outbox = opened();
    AttachmentsDomain &files() { return w.server.workspace().get<AttachmentsDomain>(); }
    // Counts requests and not stored files, so an upload that the server refused is included.
    int uploads() { return w.server.requestCount(QStringLiteral("POST"), kUploads); }
    Channel channel(const QString &id, const QString &name) { return channelOf(id, name); }
    // Every upload of this test is gone from the server again.
    bool nothingLeft()
    {
        return waitUntil([this] { return files().storedCount() == 0; });
    }
};

// Runs one send to its end and turns the outcome into text: "ok", or the message of the failure. A
// missing onProgress is replaced by one that does nothing, while an empty isCurrent is handed on
// as it is.
QString sendAndSay(World &world, const Channel &channel, const QString &text, AttachableFiles files,
                   ConversationSender::IsCurrent isCurrent = {}, ConversationSender::OnProgress onProgress = {})
{
    ConversationSender sender(*world.w.api, *world.outbox);
    if (!onProgress)
        onProgress = [](const std::optional<QString> &, const std::optional<double> &) {};
    return said(sender.send(channel, text, std::move(files), std::move(isCurrent), std::move(onProgress)));
}

} // namespace

class TestConversationSender : public QObject {
    Q_OBJECT

private slots:
    void queuesTextAndFilesTogether();
    void refusesBeforeAnythingIsMade_data();
    void refusesBeforeAnythingIsMade();
    void failuresDeleteEveryUpload_data();
    void failuresDeleteEveryUpload();
    void labels();

    void sendsInTickingOrderAndRetriesTheFailed();
    void tickedConversationThatLeftTheListIsSkipped();
    void searchAndRecentFirst();
    void statusTexts();
    void failedPreparationFailsEveryTarget();
    void tooLongBodyStopsTheRun();

    void forwardBodies_data();
    void forwardBodies();
    void forwardLimitOnRecords();
    void forwardDownloadsOnceAndUploadsPerTarget();
    void forwardBeyondTheLimitEmptiesTheCache();
    void fileNamesAreNeverFormats();

    void droppedFilesChecks();
};

// Two sends in a row: text with two files, then blanks with one. Each must give a single queued
// message, with trimmed text and the files in the order given, and no upload may be deleted after
// a success.
void TestConversationSender::queuesTextAndFilesTogether()
{
    World world;
    world.answerSends(Reply::hanging()); // the queued items stay to be looked at
    QList<std::pair<std::optional<QString>, std::optional<double>>> heard;
    // The blanks around "hello" are there to be trimmed; the queued body is compared without them.
    const QString answer =
        sendAndSay(world, world.channel(world.general, QStringLiteral("general")), QStringLiteral("  hello  "),
                   {bytesFile(QStringLiteral("a.txt")), bytesFile(QStringLiteral("b.txt"))}, {},
                   [&](const std::optional<QString> &name, const std::optional<double> &fraction) {
                       heard.append({name, fraction});
                   });
    QCOMPARE(answer, QStringLiteral("ok"));
    const QList<PendingMessage> items = world.outbox->items();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].body(), QStringLiteral("hello"));
    QCOMPARE(items[0].channelId(), world.general);
    QCOMPARE(items[0].attachments().size(), 2);
    QCOMPARE(items[0].attachments()[1].name(), QStringLiteral("b.txt"));
    // The progress line clears itself when the uploads end.
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.last().first, std::nullopt);
    QCOMPARE(heard.last().second, std::nullopt);
    // Looks for any report that names b.txt, since how often progress is reported during an upload
    // is not fixed.
    QVERIFY(std::any_of(heard.begin(), heard.end(), [](const auto &h) { return h.first == QStringLiteral("b.txt"); }));
    // Blanks with one file send the file with an empty body; nothing was deleted.
    QCOMPARE(sendAndSay(world, world.channel(world.general, QStringLiteral("general")), QStringLiteral(" \n "),
                        {bytesFile(QStringLiteral("c.txt"))}),
             QStringLiteral("ok"));
    QCOMPARE(world.outbox->items().size(), 2);
    QCOMPARE(world.outbox->items()[1].body(), QString());
    QCOMPARE(world.w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*")), 0);
}

// The limit is 4,000 bytes of UTF-8, not characters: 2,001 times é is 4,002 bytes and is refused.
// It applies after trimming: the last row has 4,003 characters, three of them outer blanks, and
// passes.
void TestConversationSender::refusesBeforeAnythingIsMade_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("answer");
    const QString tooLong = ConversationSender::kTooLong;
    QTest::newRow("blank, no files") << QStringLiteral("  \t") << 0 << ConversationSender::kEmpty;
    // The row carries a file, so that zero uploads in the test proves the text is checked before
    // the first upload starts.
    QTest::newRow("4,001 bytes") << QString(4001, QLatin1Char('x')) << 1 << tooLong;
    QTest::newRow("2,001 two-byte characters") << QString(2001, QChar(0x00E9)) << 1 << tooLong;
    QTest::newRow("4,000 bytes within blanks")
        << (QStringLiteral("  ") + QString(4000, QLatin1Char('x')) + QStringLiteral(" ")) << 0 << QStringLiteral("ok");
}

void TestConversationSender::refusesBeforeAnythingIsMade()
{
    QFETCH(QString, text);
    QFETCH(int, files);
    QFETCH(QString, answer);
    World world;
    AttachableFiles list;
    for (int i = 0; i < files; ++i)
        list.append(bytesFile(QStringLiteral("f%1.txt").arg(i)));
    QCOMPARE(sendAndSay(world, world.channel(world.general, QStringLiteral("general")), text, list), answer);
    // Holds for the accepted row as well, because that one has no files.
    QCOMPARE(world.uploads(), 0);
    QCOMPARE(world.outbox->items().size(), answer == QStringLiteral("ok") ? 1 : 0);
}

// The number is the upload requests expected, with -1 for not checked. Uploads go one after
// another, so a failure of the second leaves the third unsent and gives 2. An empty answer means
// that any failure will do.
void TestConversationSender::failuresDeleteEveryUpload_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("uploads");
    QTest::newRow("second of three uploads fails") << "serverFails"
                                                   << "Disk full." << 2;
    QTest::newRow("stops being current mid-upload") << "stopsMidUpload" << ConversationSender::kUploadCancelled << -1;
    QTest::newRow("stops being current after the uploads") << "stopsAfter" << ConversationSender::kSendCancelled << 3;
    QTest::newRow("not current, no files") << "notCurrentNoFiles" << ConversationSender::kSendCancelled << 0;
    QTest::newRow("more than five files") << "sixFiles"
                                          << "Choose up to 5 more files." << 0;
    QTest::newRow("outbox cannot store") << "deviceFails"
                                         << "" << 3;
}

// Whatever goes wrong, and however late, the same two things must hold at the end: nothing is
// queued and no file is left on the server.
void TestConversationSender::failuresDeleteEveryUpload()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(int, uploads);
    World world;
    bool current = true;
    // All three have the hook but it is set in one case only, on the second file, so that one
    // finished upload is there to be deleted.
    auto first = std::make_shared<HookedFile>(QStringLiteral("one.txt"), "one");
    auto second = std::make_shared<HookedFile>(QStringLiteral("two.txt"), "two");
    auto third = std::make_shared<HookedFile>(QStringLiteral("three.txt"), "three");
    AttachableFiles files{first, second, third};
    QString text = QStringLiteral("with files");
    if (how == "serverFails") {
        // Scripted replies are used up in order: the first upload is really stored, the second
        // gets the 507, whose sentence must reach the caller unchanged.
        world.w.server.script(QStringLiteral("POST"), kUploads, Reply::real());
        world.w.server.script(QStringLiteral("POST"), kUploads, Reply::error(507, QStringLiteral("Disk full.")));
    } else if (how == "stopsMidUpload") {
        second->beforeRead = [&] { current = false; };
    } else if (how == "notCurrentNoFiles") {
        files.clear();
        current = false;
    } else if (how == "sixFiles") {
        // Three more make six, one over the limit of five; this is refused before any upload.
        files.append({bytesFile(QStringLiteral("4")), bytesFile(QStringLiteral("5")), bytesFile(QStringLiteral("6"))});
    } else if (how == "deviceFails") {
        // The uploads succeed here and queuing the message fails afterwards, so all three files
        // have to be deleted again.
        world.storage.failWrites = true;
    }
    int asked = 0;
    ConversationSender::IsCurrent isCurrent = [&] {
        // Counted to show that the sender asks at all; a sender that ignored isCurrent would
        // otherwise go unnoticed in the rows that fail for another reason.
        ++asked;
        return current;
    };
    // Turned off once every upload has ended (the line clears), before the message is queued.
    ConversationSender::OnProgress onProgress = [&](const std::optional<QString> &name, const std::optional<double> &) {
        // A call without a name may also come at another time, so the stored count picks out the
        // moment when the third upload is done.
        if (how == "stopsAfter" && !name && world.files().storedCount() == 3)
            current = false;
    };
    const QString got =
        sendAndSay(world, world.channel(world.general, QStringLiteral("general")), text, files, isCurrent, onProgress);
    if (how == "deviceFails")
        QVERIFY2(got != QStringLiteral("ok"), qPrintable(got));
    else
        QCOMPARE(got, answer);
    QVERIFY(asked > 0);
    if (uploads >= 0) // a stopped upload may or may not have reached the server
        QCOMPARE(world.uploads(), uploads);
    QVERIFY(world.outbox->items().isEmpty());
    QVERIFY(world.nothingLeft());
}

// A channel is named with a leading #, a direct conversation by its own label without one. A
// notice names the conversation when there is one and gives the number when there are more.
void TestConversationSender::labels()
{
    QCOMPARE(conversationLabel(channelOf(QStringLiteral("c1"), QStringLiteral("general"))), QStringLiteral("#general"));
    Channel::Data dm{.id = QStringLiteral("d1"), .name = QStringLiteral("dm-alice-bob"), .isDm = true};
    dm.peer = User(User::Data{
        .id = QStringLiteral("u2"), .username = QStringLiteral("bob"), .displayName = QStringLiteral("Bob Stone")});
    const Channel direct(dm);
    QCOMPARE(conversationLabel(direct), direct.label());
    QVERIFY(!conversationLabel(direct).startsWith(QLatin1Char('#')));
    QCOMPARE(sentNotice(SendToKind::forward, {direct}), QStringLiteral("Forwarded to ") + direct.label());
    QCOMPARE(sentNotice(SendToKind::drop, {channelOf(QStringLiteral("c1"), QStringLiteral("general"))}),
             QStringLiteral("Sent to #general"));
    QCOMPARE(sentNotice(SendToKind::share, {direct, direct, direct}), QStringLiteral("Sent to 3 conversations"));
}

// ---- a send-to run

namespace {

// A request with fixed text and files for the tests of a run. If prepared is given it counts the
// calls to prepareFiles, and the int behind it must outlive the request, since the lambda keeps
// the pointer.
SendToRequest plainRequest(AttachableFiles files, int *prepared = nullptr)
{
    SendToRequest r;
    r.title = QStringLiteral("Send to…");
    r.actionLabel = QStringLiteral("Send");
    r.text = QStringLiteral("shared text");
    r.prepareFiles = [files, prepared](std::function<void(const QString &)> status) {
        if (prepared)
            ++*prepared;
        status(QStringLiteral("Preparing…"));
        // The files go in as a parameter and not as a capture: a coroutine keeps copies of its
        // parameters, whereas captures belong to the lambda object, a temporary that is gone after
        // this line.
        return [](AttachableFiles f) -> QCoro::Task<AttachableFiles> { co_return f; }(files);
    };
    // Adds a line break and the 11 characters of the shared text to the trimmed comment, so a
    // comment of 4,000 characters ends up 12 over the limit.
    r.composeBody = [](const QString &comment) { return comment.trimmed() + QStringLiteral("\nshared text"); };
    return r;
}

QStringList channelIdsOf(const QList<PendingMessage> &items)
{
    QStringList out;
    for (const PendingMessage &m : items)
        out << m.channelId();
    return out;
}

} // namespace

// Three conversations, two of which fail once. A failure must not stop the run, a retry must send
// to the failed ones alone, and the result must list the conversations as ticked, however late
// each was sent.
void TestConversationSender::sendsInTickingOrderAndRetriesTheFailed()
{
    World world;
    // Leaves the queued messages unanswered, so that they stay in the outbox and their order can
    // be compared.
    world.answerSends(Reply::hanging());
    const QString third = world.w.server.workspace().addChannel(QStringLiteral("third"), {world.w.aliceId});
    int prepared = 0;
    SendToSheetState state(*world.w.api, *world.outbox, plainRequest({bytesFile(QStringLiteral("a.txt"))}, &prepared));
    runSync(state.load());
    QCOMPARE(state.channels().size(), 3);
    QCOMPARE(state.footerStatus(), QStringLiteral("Choose one or more conversations"));
    QVERIFY(!state.sendEnabled());
    state.toggle(world.general);
    state.toggle(world.random);
    state.toggle(third);
    state.toggle(world.general);
    QCOMPARE(state.footerStatus(), QStringLiteral("2 selected"));
    QCOMPARE(state.sendLabel(), QStringLiteral("Send to 2"));
    state.toggle(world.general);
    // General was ticked first, unticked and ticked again, so it has moved behind the other two:
    // ticking order is the order of the latest tick.
    QCOMPARE(state.selectedIds(), (QStringList{world.random, third, world.general}));

    // The uploads to two of the three fail once.
    for (const QString &id : {world.random, world.general})
        world.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/%1/attachments").arg(id),
                              Reply::error(500, QStringLiteral("Try later.")));
    QSignalSpy allSent(&state, &SendToSheetState::allSent);
    // The second argument is false for a first run and true for a retry.
    runSync(state.send(QStringLiteral(" note "), false));
    QCOMPARE(state.phase(), SendToPhase::finished);
    QCOMPARE(state.failedCount(), 2);
    QCOMPARE(state.footerStatus(), QStringLiteral("2 of 3 not sent"));
    QCOMPARE(state.sendLabel(), QStringLiteral("Retry"));
    QCOMPARE(state.closeLabel(), QStringLiteral("Close"));
    QCOMPARE(state.statusText(state.targets()[0]), QStringLiteral("Try later."));
    // Random failed before third's turn came, and third was queued all the same.
    QCOMPARE(channelIdsOf(world.outbox->items()), QStringList{third});
    QCOMPARE(world.outbox->items()[0].body(), QStringLiteral("note\nshared text"));
    QCOMPARE(allSent.size(), 0);
    // Closing now answers the one sent.
    QCOMPARE(state.result()->channels.size(), 1);

    // The sheet passes the comment field again; its text is still there.
    runSync(state.send(QStringLiteral(" note "), true));
    QCOMPARE(state.failedCount(), 0);
    QCOMPARE(allSent.size(), 1);
    QCOMPARE(prepared, 1); // the files were prepared once for every target and the retry
    QStringList order;
    const SendToResult result = *state.result();
    for (const Channel &c : result.channels)
        order << c.id();
    QCOMPARE(order, (QStringList{world.random, third, world.general}));
    // The outbox shows the order of sending: third went out in the first run, the other two in the
    // retry. The result above keeps the ticking order random, third, general.
    QCOMPARE(channelIdsOf(world.outbox->items()), (QStringList{third, world.random, world.general}));
    QCOMPARE(world.outbox->items().last().body(), QStringLiteral("note\nshared text"));
}

void TestConversationSender::tickedConversationThatLeftTheListIsSkipped()
{
    World world;
    const Channel ghost = channelOf(QStringLiteral("gone"), QStringLiteral("gone"), 50);
    // Passing a list lets the sheet show and tick conversations before load() has answered, which
    // is how a conversation can be ticked and then turn out to be gone.
    SendToSheetState state(*world.w.api, *world.outbox, plainRequest({}),
                           QList<Channel>{ghost, world.channel(world.general, QStringLiteral("general"))});
    state.toggle(ghost.id());
    state.toggle(world.general);
    QCOMPARE(state.chosen().size(), 2);
    // The loaded list replaces the one passed in, and the ticked "gone" drops out of chosen(), so
    // the run below has a single target and not a failed one.
    runSync(state.load()); // the server's list has no "gone"
    QCOMPARE(state.chosen().size(), 1);
    runSync(state.send(QString(), false));
    QCOMPARE(state.targets().size(), 1);
    QCOMPARE(channelIdsOf(world.outbox->items()), QStringList{world.general});

    // A failed load keeps a list already shown; with nothing shown it says so.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels"),
                          Reply::error(500, QStringLiteral("x")), 2);
    // The error is scripted for two requests, one for this sheet and one for the empty sheet
    // below. This one still has its single channel to show, so the failure stays silent.
    SendToSheetState shown(*world.w.api, *world.outbox, plainRequest({}), QList<Channel>{ghost});
    runSync(shown.load());
    QCOMPARE(shown.loadError(), std::nullopt);
    QCOMPARE(shown.channels().size(), 1);
    SendToSheetState empty(*world.w.api, *world.outbox, plainRequest({}));
    runSync(empty.load());
    QCOMPARE(empty.loadError(), send_to_texts::kLoadFailed);
    QVERIFY(!empty.loading());
}

// Every word of the search must be found, in any order and any case, and for a direct conversation
// the words may come from both names: "stone" is in the username bstone and "bob" in Bob Marsh. An
// empty search matches everything.
void TestConversationSender::searchAndRecentFirst()
{
    Channel::Data dm{.id = QStringLiteral("d1"), .name = QStringLiteral("dm"), .isDm = true};
    dm.peer = User(User::Data{
        .id = QStringLiteral("u2"), .username = QStringLiteral("bstone"), .displayName = QStringLiteral("Bob Marsh")});
    const Channel direct(dm);
    QVERIFY(sendToMatches(direct, QStringLiteral("  STONE   bob ")));
    QVERIFY(sendToMatches(direct, QString()));
    QVERIFY(!sendToMatches(direct, QStringLiteral("bob carol")));
    QVERIFY(sendToMatches(channelOf(QStringLiteral("c"), QStringLiteral("Design-Review")),
                          QStringLiteral("review design")));
    QVERIFY(
        !sendToMatches(channelOf(QStringLiteral("c"), QStringLiteral("design-review")), QStringLiteral("design zeta")));
    QVERIFY(sendToMatches(channelOf(QStringLiteral("c"), QStringLiteral("design-review")), QStringLiteral("REVIEW")));

    // The newest comes first: d at 20, then e and c, both at 10 and so ordered by name, alpha
    // before old. Beta and zeta have no time and follow by name, which gives d, e, c, b, a.
    const QList<Channel> sorted =
        recentFirst({channelOf("a", "zeta"), channelOf("b", "Beta"), channelOf("c", "old", 10),
                     channelOf("d", "new", 20), channelOf("e", "alpha", 10)});
    QStringList ids;
    for (const Channel &c : sorted)
        ids << c.id();
    QCOMPARE(ids, (QStringList{"d", "e", "c", "b", "a"}));
}

// One target is changed step by step, and fields set earlier stay set. This also shows which wins:
// the failed and sent texts ignore the upload name and progress left over from before.
void TestConversationSender::statusTexts()
{
    World world;
    SendToSheetState state(*world.w.api, *world.outbox, plainRequest({}));
    SendToTarget t{.channel = world.channel(world.general, QStringLiteral("general"))};
    QCOMPARE(state.statusText(t), QStringLiteral("Waiting"));
    t.state = SendToTargetState::sending;
    QCOMPARE(state.statusText(t), QStringLiteral("Sending…"));
    t.uploadName = QStringLiteral("a.png");
    QCOMPARE(state.statusText(t), QStringLiteral("Uploading a.png…"));
    // 42.9 percent is shown as 42: the number is cut, not rounded.
    t.progress = 0.429;
    QCOMPARE(state.statusText(t), QStringLiteral("Uploading a.png 42%"));
    // The target carries no error message of its own, so the general sentence is expected.
    t.state = SendToTargetState::failed;
    QCOMPARE(state.statusText(t), QStringLiteral("Could not send."));
    t.state = SendToTargetState::sent;
    QCOMPARE(state.statusText(t), QStringLiteral("Sent"));
    // The same sent target reads differently once the connection is gone, because sent means
    // handed to the outbox, where it now waits.
    world.outbox->connectionChanged(false);
    QCOMPARE(state.statusText(t), send_to_texts::kQueuedOffline);
}

// The three calls give an ApiException, another exception, and success. The first shows its own
// message, the second a general one. A failed preparation is tried again on retry, unlike a
// successful one, which is kept.
void TestConversationSender::failedPreparationFailsEveryTarget()
{
    World world;
    int calls = 0;
    SendToRequest r = plainRequest({});
    // With a fixed target there is nothing to choose, so the footer is empty and sending is
    // possible at once.
    r.target = world.channel(world.general, QStringLiteral("general"));
    r.prepareFiles = [&calls](std::function<void(const QString &)>) {
        ++calls;
        // Throwing inside the coroutine delivers the failure through the task and not from the
        // call of prepareFiles. The call number is passed as a parameter, so the coroutine has its
        // own copy.
        return [](int n) -> QCoro::Task<AttachableFiles> {
            if (n == 1)
                throw ApiException(413, kForwardTooLarge);
            if (n == 2)
                throw std::runtime_error("disk");
            co_return AttachableFiles{};
        }(calls);
    };
    SendToSheetState state(*world.w.api, *world.outbox, r);
    QCOMPARE(state.footerStatus(), QString());
    QVERIFY(state.sendEnabled());
    runSync(state.send(QString(), false));
    QCOMPARE(state.statusText(state.targets()[0]), kForwardTooLarge);
    runSync(state.send(QString(), true));
    QCOMPARE(state.statusText(state.targets()[0]), send_to_texts::kPrepareFailed);
    runSync(state.send(QString(), true));
    QCOMPARE(state.targets()[0].state, SendToTargetState::sent);
    QCOMPARE(calls, 3);
}

// The body is 4,000 bytes of comment, a line break and "shared text", 4,012 in all. This is the
// fault of the text and not of a target, so the sheet stays at picking with no targets made, and a
// shorter comment can be sent right away.
void TestConversationSender::tooLongBodyStopsTheRun()
{
    World world;
    SendToRequest r = plainRequest({});
    r.target = world.channel(world.general, QStringLiteral("general"));
    SendToSheetState state(*world.w.api, *world.outbox, r);
    runSync(state.send(QString(4000, QLatin1Char('x')), false));
    QCOMPARE(state.bodyError(), ConversationSender::kTooLong);
    QCOMPARE(state.phase(), SendToPhase::picking);
    QVERIFY(state.targets().isEmpty());
    runSync(state.send(QStringLiteral("short"), false));
    QCOMPARE(state.bodyError(), std::nullopt);
    QCOMPARE(state.targets()[0].state, SendToTargetState::sent);
}

// ---- forwarding

void TestConversationSender::forwardBodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no comment") << " the text \n"
                                << ""
                                << "Forwarded from Alice Liddell\nthe text";
    QTest::newRow("comment") << "the text"
                             << "  look  "
                             << "look\n\nForwarded from Alice Liddell\nthe text";
    QTest::newRow("nothing to forward") << ""
                                        << " "
                                        << "Forwarded from Alice Liddell";
}

void TestConversationSender::forwardBodies()
{
    QFETCH(QString, body);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    const Message m(Message::Data{.id = QStringLiteral("m1"), .username = QStringLiteral("alice"), .body = body});
    // The heading takes the name passed in, not the username "alice" in the message.
    QCOMPARE(forwardBody(m, comment, QStringLiteral("Alice Liddell")), expected);
}

// Judged by the sizes in the message's records, before anything is downloaded. The sizes are added
// up, and a sum equal to the limit is still allowed; one byte more is not.
void TestConversationSender::forwardLimitOnRecords()
{
    const auto messageWith = [](QList<qint64> sizes) {
        Message::Data d{.id = QStringLiteral("m")};
        for (qint64 s : sizes)
            d.attachments.append(
                Attachment(Attachment::Data{.id = QString::number(s), .name = QStringLiteral("f"), .size = s}));
        return Message(d);
    };
    QVERIFY(!forwardTooLarge(messageWith({})));
    QVERIFY(!forwardTooLarge(messageWith({kForwardMaxBytes - 100, 100})));
    QVERIFY(forwardTooLarge(messageWith({kForwardMaxBytes - 100, 101})));
}

// Three files forwarded to two conversations: each file is downloaded once and uploaded once per
// conversation, which gives 3 downloads and 6 uploads.
void TestConversationSender::forwardDownloadsOnceAndUploadsPerTarget()
{
    World world;
    QList<Attachment> held;
    for (const char *name : {"a.txt", "b.png", "c.txt"}) {
        // Puts the file straight into the workspace and not through a request, so these three do
        // not count in uploads(). They do count as stored, hence storedBefore.
        const QString id = world.files().upload(world.w.aliceId, world.general, QString::fromLatin1(name),
                                                QByteArray(name) + "-bytes");
        // 11 is the true length: five characters of the name and six of "-bytes".
        held.append(Attachment(Attachment::Data{.id = id, .name = QString::fromLatin1(name), .size = 11}));
    }
    const int storedBefore = world.files().storedCount();
    const Message message(Message::Data{.id = QStringLiteral("m1"),
                                        .channelId = world.general,
                                        .username = QStringLiteral("alice"),
                                        .body = QStringLiteral("see these"),
                                        .attachments = held});
    SendToRequest request = forwardRequest(*world.w.api, message);
    QCOMPARE(request.title, QStringLiteral("Forward message"));
    QCOMPARE(request.actionLabel, QStringLiteral("Forward"));
    QCOMPARE(request.caption, QStringLiteral("From ") + world.w.api->nameOf(QStringLiteral("alice")));
    QCOMPARE(request.files.size(), 3);
    QVERIFY(!request.files[1].readBytes);

    SendToSheetState state(*world.w.api, *world.outbox, request);
    QStringList lines;
    auto listener = state.listen(&state, [&] {
        if (state.preparingText() && (lines.isEmpty() || lines.last() != *state.preparingText()))
            lines << *state.preparingText();
    });
    runSync(state.load());
    state.toggle(world.general);
    state.toggle(world.random);
    runSync(state.send(QString(), false));
    QCOMPARE(state.failedCount(), 0);
    QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/attachments/*")), 3);
    QCOMPARE(world.uploads(), 6);
    QCOMPARE(world.files().storedCount(), storedBefore + 6);
    Q_UNUSED(lines);
    // Every copy carries the three files.
    QVERIFY(waitUntil([&] { return world.outbox->items().isEmpty(); }));
    QCOMPARE(world.bodies(world.random),
             QStringList{QStringLiteral("Forwarded from ") + world.w.api->nameOf(QStringLiteral("alice"))
                         + QStringLiteral("\nsee these")});
}

// The records claim 1 byte each while the files really hold 6, so the limit of 12 must be applied
// to the bytes received: a and b fill it exactly, and c brings the total to 18.
void TestConversationSender::forwardBeyondTheLimitEmptiesTheCache()
{
    World world;
    QList<Attachment> held;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        const QString id = world.files().upload(world.w.aliceId, world.general, QString::fromLatin1(name), "123456");
        held.append(Attachment(Attachment::Data{.id = id, .name = QString::fromLatin1(name), .size = 1}));
    }
    QStringList lines;
    const auto status = [&lines](const QString &line) { lines << line; };
    auto downloads = std::make_shared<ForwardDownloads>(*world.w.api, held, 12);
    // A failed download: the first file stays cached.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"), Reply::real());
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"),
                          Reply::error(500, QStringLiteral("Broken.")));
    QCOMPARE(said(ForwardDownloads::prepare(downloads, status)), QStringLiteral("Broken."));
    // A failure that may pass keeps what has been downloaded, so the next try starts with b.
    QCOMPARE(downloads->cached(), 1);
    QCOMPARE(lines, (QStringList{QStringLiteral("Downloading a.txt (1 of 3)…"),
                                 QStringLiteral("Downloading b.txt (2 of 3)…")}));
    // Beyond the limit: 413 with the limit's sentence, and nothing kept.
    try {
        runSync(ForwardDownloads::prepare(downloads, status));
        // Reached only when prepare() returns normally; without it a missing failure would pass
        // unnoticed.
        QFAIL("no failure");
    } catch (const ApiException &e) {
        QCOMPARE(e.status(), 413);
        QCOMPARE(e.message(), kForwardTooLarge);
    }
    // Being too large cannot be mended by trying again, so the cached bytes are dropped, unlike
    // after the failed download above.
    QCOMPARE(downloads->cached(), 0);
    // a came from the cache; b and c were downloaded.
    QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/attachments/*")), 4);
    // A single file reads without a count.
    auto one = std::make_shared<ForwardDownloads>(*world.w.api, QList<Attachment>{held[0]});
    lines.clear();
    QCOMPARE(runSync(ForwardDownloads::prepare(one, status)).size(), 1);
    QCOMPARE(lines, QStringList{QStringLiteral("Downloading a.txt…")});
}

// A name holding "%1" or "%2" is shown as it is, in the download lines and in the upload status.
void TestConversationSender::fileNamesAreNeverFormats()
{
    World world;
    // Had the texts been filled by chained arg() calls, the number passed next would land inside
    // the first name, turning "a%1.txt" into something like "a1.txt".
    const QStringList names{QStringLiteral("a%1.txt"), QStringLiteral("%2 of %3.png")};
    QList<Attachment> held;
    for (const QString &name : names) {
        const QString id = world.files().upload(world.w.aliceId, world.general, name, "bytes");
        held.append(Attachment(Attachment::Data{.id = id, .name = name, .size = 5}));
    }
    QStringList lines;
    auto downloads = std::make_shared<ForwardDownloads>(*world.w.api, held);
    QCOMPARE(runSync(ForwardDownloads::prepare(downloads, [&lines](const QString &l) { lines << l; })).size(), 2);
    QCOMPARE(lines, (QStringList{QStringLiteral("Downloading a%1.txt (1 of 2)…"),
                                 QStringLiteral("Downloading %2 of %3.png (2 of 2)…")}));

    SendToSheetState state(*world.w.api, *world.outbox, plainRequest({}));
    SendToTarget t{.channel = world.channel(world.general, QStringLiteral("general")),
                   .state = SendToTargetState::sending};
    t.progress = 0.5;
    // The extra name starts like a percentage and ends in more placeholders, so it would also show
    // a mix-up with the "50%" that follows the name.
    for (const QString &name : names + QStringList{QStringLiteral("50%1%2%.png")}) {
        t.uploadName = name;
        QCOMPARE(state.statusText(t), QStringLiteral("Uploading ") + name + QStringLiteral(" 50%"));
    }
}

// ---- dropped files

void TestConversationSender::droppedFilesChecks()
{
    const auto filesOf = [](QList<int> sizes) {
        AttachableFiles out;
        for (int i = 0; i < sizes.size(); ++i)
            out.append(bytesFile(QStringLiteral("f%1.txt").arg(i), QByteArray(sizes[i], 'x')));
        return out;
    };
    // Six files of a valid size, so the number alone is the reason for the refusal.
    QCOMPARE(runSync(checkDroppedFiles(filesOf({1, 1, 1, 1, 1, 1}))).refusal, kDropTooManyFiles);
    // Five files are allowed, so the sizes are looked at; the empty one is third, and names count
    // from zero, hence f2.txt.
    QCOMPARE(runSync(checkDroppedFiles(filesOf({3, 1, 0, 2, 1}))).refusal,
             QStringLiteral("f2.txt: choose a file between 1 byte and 100 MB."));
    const DroppedFilesCheck fine = runSync(checkDroppedFiles(filesOf({3, 1})));
    QCOMPARE(fine.refusal, std::nullopt);
    QCOMPARE(fine.sizes, (QList<std::optional<qint64>>{3, 1}));

    // The last extension decides, in any case: "notes.png.txt" is no image, and neither is "png",
    // which has no dot, nor "x.", which has nothing after it.
    for (const auto &[name, image] : QList<std::pair<QString, bool>>{{"photo.PNG", true},
                                                                     {"a.heic", true},
                                                                     {"scan.jpeg", true},
                                                                     {"notes.png.txt", false},
                                                                     {"png", false},
                                                                     {"x.", false}})
        QVERIFY2(isImageFileName(name) == image, qPrintable(name));
    const Channel general = channelOf(QStringLiteral("c1"), QStringLiteral("general"));
    // The sizes are passed separately and are what counts here: both files really hold 3 bytes. At
    // 12 MB the image gets no thumbnail and at 9 MB it does, so the limit lies between them.
    const SendToRequest r =
        droppedFilesRequest(general, {bytesFile(QStringLiteral("big.PNG")), bytesFile(QStringLiteral("small.png"))},
                            {12 * 1024 * 1024, 9 * 1024 * 1024});
    QCOMPARE(r.title, QStringLiteral("Send to #general"));
    QCOMPARE(r.target->id(), general.id());
    QCOMPARE(r.caption, std::nullopt);
    QVERIFY(!wantsThumbnail(r.files[0]));
    QVERIFY(wantsThumbnail(r.files[1]));
    // A drop brings no text of its own, so the body is just the trimmed comment.
    QCOMPARE(r.composeBody(QStringLiteral("  hi  ")), QStringLiteral("hi"));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestConversationSender)
#include "tst_conversation_sender.moc"
