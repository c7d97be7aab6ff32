// Crash test of the outbox: child processes run the client's outbox against the test workspace,
// queuing numbered messages as fast as the queue takes them, and are killed with SIGKILL at a
// random moment; the next child reopens the stored outbox and goes on. Each case ends with a child
// that sends what is left, then counts the messages lost (confirmed as queued but never on the
// server), duplicated and reordered on the server; all must be 0, else the benchmark fails (exit 1)
// naming the case.
//
// Cases:
//   plain      kills while queuing and sending;
//   drafts     the same while a stored 20 MB draft is being typed (saved again and again), with
//              the store's largest file cut in half between two kills;
//   garbage    the server answers sends with garbage (HTML, a 200 that is no message, JSON nested
//              too deep) for 10 s, then heals. Such an answer fails its message for good, so the
//              person presses Retry on each failed message, as long as any is left; messages
//              still unsent 60 s after the heal are lost;
//   rate       messages delivered in 15 s, with no drafts and with 20 MB of drafts stored.
//   locked     kills while the values live in the desktop's keyring, every other child started
//              with it locked (its unlock prompt dismissed until the person unlocks it, at a
//              random moment): a queue that could not be read is never written over;
//   split      two conversations, the workspace failing every send of one of them for 10 s: the
//              other's messages still go, and nothing is lost once it heals.
//
//   outbox_kill [kills] [plain|drafts|garbage|rate|locked|split]

#include "base/async.h"
#include "base/url_encoding.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "keyring/secret_service.h"
#include "platform/secure_storage.h"
#include "server/api.h"
#include "workspace/workspace_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kDraftBytes = 20 * 1024 * 1024;

int numberOf(const QString &body) { return body.startsWith(QLatin1Char('m')) ? body.mid(1).toInt() : -1; }

std::shared_ptr<platform::SecureStorage> openStore(const QString &dataDir, bool keyring = false)
{
    return platform::makeProfileStorage(dataDir, keyring ? platform::systemKeyring() : nullptr);
}

// ---------------------------------------------------------------- the child

struct ChildArgs {
    QString origin, token, userId, username, channelId, dataDir;
    int next = 1;
    // "kill", "drain", "garbage" (queue for 20 s, then drain, pressing Retry on what failed
    // throughout), "rate" (queue for 15 s) or "split" (queue for 10 s, even numbers to the second
    // conversation, then wait for those)
    QString mode;
    int draftMb = 0;      // a draft of this size typed (saved again and again) while queuing
    bool keyring = false; // the values live in the desktop's keyring
    QString secondChannelId;

    QString channelOf(int number) const
    {
        return mode == QLatin1String("split") && number % 2 == 0 ? secondChannelId : channelId;
    }
};

// Typed: one keystroke every 100 ms; else written once and left stored.
QCoro::Task<> typeDraft(ConversationDrafts &drafts, QString channelId, int bytes, bool typing)
{
    QCoro::Task<> opening = drafts.takeOver();
    co_await std::move(opening);
    QString text(bytes, QLatin1Char('d'));
    for (int i = 0;; ++i) {
        // One character changes per keystroke, so every save writes a new document.
        text[i % 64] = QChar(QLatin1Char('a' + i % 26));
        drafts.write(channelId, text);
        if (!typing)
            co_return;
        QCoro::Task<> pause = sleep(Timers::system(), Millis(100));
        co_await std::move(pause);
    }
}

// What a person does on seeing failed messages: presses Retry on each, about twice a second.
class RetryPresser {
public:
    explicit RetryPresser(bool enabled) : m_enabled(enabled) { m_since.start(); }

    QCoro::Task<> pressWhenDue(MessageOutbox &outbox)
    {
        if (!m_enabled || m_since.elapsed() < 500)
            co_return;
        m_since.restart();
        for (const PendingMessage &m : outbox.items()) {
            if (m.state() != PendingState::failed)
                continue;
            try {
                QCoro::Task<> retrying = outbox.retry(m.clientId());
                co_await std::move(retrying);
                std::printf("retried %d\n", numberOf(m.body()));
                std::fflush(stdout);
            } catch (const RuvoError &e) {
                std::fprintf(stderr, "Retry refused: %s\n", qPrintable(e.message()));
            }
        }
    }

private:
    bool m_enabled;
    QElapsedTimer m_since;
};

QCoro::Task<> runOutbox(MessageOutbox &outbox, ChildArgs args, int *exitCode)
{
    for (int i = 0; i < 100 && !outbox.isLoaded(); ++i) {
        QCoro::Task<> taking = outbox.takeOver();
        co_await std::move(taking);
        if (!outbox.isLoaded()) {
            QCoro::Task<> pause = sleep(Timers::system(), Millis(50));
            co_await std::move(pause);
        }
    }
    if (!outbox.isLoaded()) {
        std::fprintf(stderr, "the outbox did not open: %s\n", qPrintable(outbox.notice().value_or(QString())));
        *exitCode = 2;
        QCoreApplication::exit(2);
        co_return;
    }
    outbox.connectionChanged(true);
    QElapsedTimer running;
    running.start();
    const qint64 queueFor = args.mode == QLatin1String("garbage") ? 20'000
                            : args.mode == QLatin1String("rate")  ? 15'000
                            : args.mode == QLatin1String("split") ? 10'000
                            : args.mode == QLatin1String("drain") ? 0
                                                                  : -1;
    // Numbers the killed child stored but could not confirm are never reused.
    int next = args.next;
    for (const PendingMessage &m : outbox.items())
        next = std::max(next, numberOf(m.body()) + 1);
    RetryPresser presser(args.mode == QLatin1String("garbage"));
    while (queueFor < 0 || running.elapsed() < queueFor) {
        QCoro::Task<> pressing = presser.pressWhenDue(outbox);
        co_await std::move(pressing);
        try {
            QCoro::Task<PendingMessage> queuing =
                outbox.enqueue({}, QStringLiteral("m%1").arg(next), args.channelOf(next), QStringLiteral("general"));
            co_await std::move(queuing);
            std::printf("queued %d\n", next);
            std::fflush(stdout);
            ++next;
        } catch (const RuvoError &) {
            // Full: wait for the sends to catch up.
        }
        // Split: a person's pace, so the failing conversation does not fill the queue's 100 places.
        const Millis gap =
            args.mode == QLatin1String("split") ? Millis(100) : Millis(QRandomGenerator::global()->bounded(2, 12));
        QCoro::Task<> pause = sleep(Timers::system(), gap);
        co_await std::move(pause);
    }
    if (args.mode == QLatin1String("rate")) {
        QCoreApplication::exit(0);
        co_return;
    }
    if (args.mode == QLatin1String("split")) {
        // The failing conversation is left queued; the other one's messages must all go.
        auto othersLeft = [&] {
            for (const PendingMessage &m : outbox.items()) {
                if (m.channelId() == args.secondChannelId)
                    return true;
            }
            return false;
        };
        QElapsedTimer waiting;
        waiting.start();
        while (othersLeft() && waiting.elapsed() < 10'000) {
            QCoro::Task<> pause = sleep(Timers::system(), Millis(20));
            co_await std::move(pause);
        }
        QCoreApplication::exit(0);
        co_return;
    }
    while (!outbox.items().isEmpty()) {
        QCoro::Task<> pressing = presser.pressWhenDue(outbox);
        co_await std::move(pressing);
        QCoro::Task<> pause = sleep(Timers::system(), Millis(20));
        co_await std::move(pause);
    }
    QCoreApplication::exit(0);
}

int child(const ChildArgs &args)
{
    auto storage = openStore(args.dataDir, args.keyring);
    RuvoApi api(args.origin, Timers::system());
    api.setToken(args.token);
    json::Object me;
    me["id"] = json::value(args.userId);
    me["username"] = json::value(args.username);
    api.setMe(User::fromJson(me));
    const Services services{&Clock::system(), &Timers::system(), storage.get(), nullptr, nullptr};
    MessageOutbox outbox(api, services);
    ConversationDrafts drafts(api, services);
    int delivered = 0;
    QObject::connect(&outbox, &MessageOutbox::delivered, &outbox, [&](const Message &m) {
        std::printf("sent %d\ndelivered %d\n", numberOf(m.body()), ++delivered);
        std::fflush(stdout);
    });
    if (args.draftMb > 0)
        typeDraft(drafts, args.channelId, args.draftMb * 1024 * 1024, args.mode != QLatin1String("rate"));
    int exitCode = 0;
    runOutbox(outbox, args, &exitCode);
    const int rc = QCoreApplication::exec();
    return exitCode ? exitCode : rc;
}

// ---------------------------------------------------------------- the parent

struct Run {
    QSet<int> confirmed;
    int delivered = 0; // reported by the last child
    int retried = 0;   // Retry presses, by every child
    // When each number was confirmed as queued and reported sent, in ms of the parent's clock.
    QHash<int, qint64> queuedAt, sentAt;
    QElapsedTimer clock;
    Run() { clock.start(); }
};

// Starts a child and ends it: killed after killAfterMs, or left to finish (at most limitMs) when
// killAfterMs < 0. onStarted runs once the child is up.
bool runChild(const QStringList &args, const QString &dataDir, int killAfterMs, Run &run, int limitMs = 120'000,
              const std::function<void()> &onStarted = {})
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUVO_DATA_DIR"), dataDir);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto readLines = [&] {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("queued "))) {
                run.confirmed.insert(line.mid(7).toInt());
                run.queuedAt.insert(line.mid(7).toInt(), run.clock.elapsed());
            } else if (line.startsWith(QLatin1String("sent "))) {
                run.sentAt.insert(line.mid(5).toInt(), run.clock.elapsed());
            } else if (line.startsWith(QLatin1String("delivered "))) {
                run.delivered = line.mid(10).toInt();
            } else if (line.startsWith(QLatin1String("retried "))) {
                ++run.retried;
            }
        }
    };
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readLines);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer killer;
    killer.setSingleShot(true);
    QObject::connect(&killer, &QTimer::timeout, &loop, [&] { process.kill(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { process.kill(); });
    run.delivered = 0;
    process.start();
    if (onStarted)
        onStarted();
    if (killAfterMs >= 0)
        killer.start(killAfterMs);
    limit.start(limitMs);
    loop.exec();
    readLines();
    return limit.isActive();
}

QByteArray digestOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// Whether some file of the data folder (an aside copy included) holds exactly these bytes.
bool keptSomewhere(const QString &dataDir, const QByteArray &digest)
{
    QDirIterator it(dataDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (digestOf(it.next()) == digest)
            return true;
    }
    return false;
}

// Cuts the largest file of the data folder in half, as a damaged disk would; answers its path.
QString cutLargestFile(const QString &dataDir)
{
    QString largest;
    qint64 size = -1;
    QDirIterator it(dataDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() > size) {
            size = QFileInfo(path).size();
            largest = path;
        }
    }
    if (!largest.isEmpty())
        QFile::resize(largest, size / 2);
    return largest;
}

struct World {
    testing::WorkspaceServer server;
    QString alice, token, channel, second;

    bool start()
    {
        if (!server.listen())
            return false;
        auto &ws = server.workspace();
        testing::UserSpec spec;
        spec.username = QStringLiteral("alice");
        spec.password = QStringLiteral("correct horse battery");
        alice = ws.addUser(spec);
        token = ws.createSession(alice);
        channel = ws.addChannel(QStringLiteral("general"), {alice});
        second = ws.addChannel(QStringLiteral("random"), {alice});
        return true;
    }
    // The numbers on the server in one conversation's order.
    QList<int> onServer(const QString &channelId)
    {
        auto &conversations = server.workspace().get<testing::ConversationsDomain>();
        QList<int> numbers;
        for (const QString &id : conversations.messageIds(channelId))
            numbers.append(numberOf(conversations.findMessage(id)->body));
        return numbers;
    }
    QList<int> onServer() { return onServer(channel) + onServer(second); }
    QStringList args(const QString &dataDir, int next, const QString &mode, int draftMb, bool keyring = false)
    {
        return {QStringLiteral("--child"),
                server.origin(),
                token,
                alice,
                QStringLiteral("alice"),
                channel,
                dataDir,
                QString::number(next),
                mode,
                QString::number(draftMb),
                keyring ? QStringLiteral("keyring") : QStringLiteral("files"),
                second};
    }
    int nextNumber(const Run &run)
    {
        int next = 1;
        for (int n : onServer())
            next = std::max(next, n + 1);
        for (int n : std::as_const(run.confirmed))
            next = std::max(next, n + 1);
        return next;
    }
};

struct Counts {
    bool counted = false; // false: the case could not run
    int confirmed = 0, onServer = 0, lost = 0, duplicated = 0, reordered = 0;
};

Counts count(World &world, const Run &run)
{
    const QList<int> numbers = world.onServer();
    const QSet<int> sent(numbers.cbegin(), numbers.cend());
    Counts c;
    c.counted = true;
    c.confirmed = int(run.confirmed.size());
    c.onServer = int(numbers.size());
    for (int n : std::as_const(run.confirmed))
        c.lost += sent.contains(n) ? 0 : 1;
    c.duplicated = int(numbers.size() - sent.size());
    // Order holds within each conversation.
    for (const QString &channelId : {world.channel, world.second}) {
        const QList<int> in = world.onServer(channelId);
        for (qsizetype i = 1; i < in.size(); ++i)
            c.reordered += in[i] < in[i - 1] ? 1 : 0;
    }
    return c;
}

// Prints the counts; false, saying so, when the case did not run or a message was lost,
// duplicated or reordered.
bool judge(const char *name, const Counts &c)
{
    if (!c.counted) {
        std::printf("FAILED: %s: the test workspace did not start\n", name);
        std::fflush(stdout);
        return false;
    }
    std::printf("%s: confirmed %d, on the server %d, lost %d, duplicated %d, reordered %d\n", name, c.confirmed,
                c.onServer, c.lost, c.duplicated, c.reordered);
    const bool ok = c.lost == 0 && c.duplicated == 0 && c.reordered == 0;
    if (!ok)
        std::printf("FAILED: %s: every message must reach the server once, in order\n", name);
    std::fflush(stdout);
    return ok;
}

// Answers come a little after the message is stored, so some kills fall between the two.
void answerLate(World &world)
{
    world.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"),
                        testing::Reply::real().after(8), testing::WorkspaceServer::kAlways);
}

// The draft the children go on typing, stored before the first one starts.
void storeDraft(World &world, const QString &dataDir, int bytes)
{
    json::Object draft;
    draft["text"] = json::value(QString(bytes, QLatin1Char('d')));
    draft["attachments"] = json::Array();
    json::Object drafts;
    drafts[json::jstr(world.channel + QLatin1Char('/'))] = std::move(draft);
    json::Object doc;
    doc["origin"] = json::value(world.server.origin());
    doc["user_id"] = json::value(world.alice);
    doc["drafts"] = std::move(drafts);
    const QString key = QStringLiteral("ruvo.drafts.v1.") + encodeComponent(world.server.origin()) + QLatin1Char('.')
                        + encodeComponent(world.alice);
    auto store = openStore(dataDir);
    QCoro::Task<> writing = store->write(key, json::toQString(doc));
    QEventLoop loop;
    bool done = false;
    auto wait = [&]() -> QCoro::Task<> {
        co_await std::move(writing);
        done = true;
        loop.quit();
    };
    wait();
    if (!done)
        loop.exec();
}

Counts killCase(int kills, int draftMb, bool corruptHalfway)
{
    QTemporaryDir dataDir;
    World world;
    if (!world.start())
        return {};
    answerLate(world);
    if (draftMb > 0)
        storeDraft(world, dataDir.path(), draftMb * 1024 * 1024);
    Run run;
    QByteArray cut;
    for (int k = 0; k < kills; ++k) {
        if (corruptHalfway && k == kills / 2) {
            const QString path = cutLargestFile(dataDir.path());
            cut = digestOf(path);
            std::printf("  cut in half between two kills: %s (%lld bytes left)\n",
                        qPrintable(QDir(dataDir.path()).relativeFilePath(path)), QFileInfo(path).size());
        }
        runChild(world.args(dataDir.path(), world.nextNumber(run), QStringLiteral("kill"), draftMb), dataDir.path(),
                 QRandomGenerator::global()->bounded(draftMb > 0 ? 1000 : 40, draftMb > 0 ? 6000 : 700), run);
    }
    if (!runChild(world.args(dataDir.path(), 0, QStringLiteral("drain"), 0), dataDir.path(), -1, run))
        std::fprintf(stderr, "the last child did not finish sending\n");
    if (corruptHalfway)
        std::printf("  the cut file kept byte for byte: %s\n", keptSomewhere(dataDir.path(), cut) ? "yes" : "no");
    return count(world, run);
}

// Garbage for 10 s, then the real answers; the person presses Retry on what failed. Every message
// must be on the server once, 60 s after the heal at the latest.
bool garbageCase()
{
    const char *name = "garbage for 10 s, then healed, each failed message retried";
    QTemporaryDir dataDir;
    World world;
    if (!world.start())
        return judge(name, {});
    json::Value nested = json::Object{};
    for (int i = 0; i < 100; ++i)
        nested = json::Array{nested};
    const QByteArray deep = QByteArray::fromStdString(json::serialize(json::Object{{"message", nested}}));
    const QList<testing::Reply> garbage{
        testing::Reply::raw(200, "<html><body>Welcome to the captive portal</body></html>"),
        testing::Reply::json(200, json::Object{{"ok", true}}),
        testing::Reply::raw(200, deep, "application/json"),
    };
    for (int i = 0; i < 600; ++i)
        world.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"), garbage[i % 3], 1);
    int garbageAnswers = 0;
    QTimer heal;
    heal.setSingleShot(true);
    QObject::connect(&heal, &QTimer::timeout, &heal, [&] {
        garbageAnswers = world.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"));
        world.server.clearScripts();
    });
    Run run;
    // The child queues for 20 s and then waits until its queue is empty: 10 s of garbage, then at
    // most 60 s after the heal.
    runChild(world.args(dataDir.path(), 1, QStringLiteral("garbage"), 0), dataDir.path(), -1, run, 10'000 + 60'000,
             [&] { heal.start(10'000); });
    const bool ok = judge(name, count(world, run));
    std::printf("  sends answered with garbage: %d, Retry pressed: %d\n", garbageAnswers, run.retried);
    if (garbageAnswers == 0 || run.retried == 0) {
        std::printf("FAILED: %s: no send met garbage and was retried\n", name);
        return false;
    }
    return ok;
}

int rateCase(int draftMb)
{
    QTemporaryDir dataDir;
    World world;
    if (!world.start())
        return 0;
    Run run;
    runChild(world.args(dataDir.path(), 1, QStringLiteral("rate"), draftMb), dataDir.path(), -1, run, 60'000);
    return run.delivered;
}

// Every other child starts with the keyring locked; the person dismisses its unlock prompts until
// a random moment, then unlocks it. Kills fall before and after the unlock.
bool lockedKeyringCase(int kills, testing::DesktopKeyring &desktop)
{
    QTemporaryDir dataDir;
    World world;
    if (!world.start())
        return judge("keyring locked at every other start", {});
    answerLate(world);
    testing::FakeSecretService &keyring = desktop.service();
    Run run;
    int lockedStarts = 0;
    QTimer unlock;
    unlock.setSingleShot(true);
    QObject::connect(&unlock, &QTimer::timeout, &unlock, [&] { keyring.unlockAccepted = true; });
    for (int k = 0; k < kills; ++k) {
        const bool locked = k % 2 == 1;
        keyring.locked = locked;
        keyring.unlockAccepted = !locked;
        lockedStarts += locked ? 1 : 0;
        runChild(world.args(dataDir.path(), world.nextNumber(run), QStringLiteral("kill"), 0, true), dataDir.path(),
                 QRandomGenerator::global()->bounded(100, 2500), run, 120'000, [&] {
                     if (locked)
                         unlock.start(QRandomGenerator::global()->bounded(50, 2000));
                 });
        unlock.stop();
    }
    keyring.locked = false;
    if (!runChild(world.args(dataDir.path(), 0, QStringLiteral("drain"), 0, true), dataDir.path(), -1, run))
        std::fprintf(stderr, "the last child did not finish sending\n");
    const Counts c = count(world, run);
    const bool ok = judge("keyring locked at every other start", c);
    std::printf(
        "  starts with the keyring locked: %d, unlock prompts: %d, values in the keyring: %lld, value files: %lld\n",
        lockedStarts, keyring.prompts, qlonglong(keyring.items.size()),
        qlonglong(QDir(dataDir.filePath(QStringLiteral("secure-store/values"))).entryList(QDir::Files).size()));
    if (keyring.prompts == 0) {
        std::printf("FAILED: no child met the keyring locked\n");
        return false;
    }
    return ok;
}

// Every send to the first conversation fails for 10 s while both are queued alternately; then
// it heals and a last child sends the rest.
bool splitCase()
{
    QTemporaryDir dataDir;
    World world;
    if (!world.start())
        return judge("one conversation failing for 10 s, then healed", {});
    world.server.script(QStringLiteral("POST"),
                        QStringLiteral("/api/channels/") + world.channel + QStringLiteral("/messages"),
                        testing::Reply::error(503, QStringLiteral("Busy.")), testing::WorkspaceServer::kAlways);
    Run run;
    runChild(world.args(dataDir.path(), 1, QStringLiteral("split"), 0), dataDir.path(), -1, run, 60'000);
    const QList<int> failing = world.onServer(world.channel);
    const QList<int> other = world.onServer(world.second);
    const QSet<int> otherSent(other.cbegin(), other.cend());
    int otherQueued = 0, stalled = 0;
    QList<qint64> latency;
    for (int n : std::as_const(run.confirmed)) {
        if (n % 2 != 0)
            continue;
        ++otherQueued;
        if (!otherSent.contains(n))
            ++stalled;
        else if (run.sentAt.contains(n))
            latency.append(run.sentAt.value(n) - run.queuedAt.value(n));
    }
    world.server.clearScripts();
    if (!runChild(world.args(dataDir.path(), 0, QStringLiteral("drain"), 0), dataDir.path(), -1, run))
        std::fprintf(stderr, "the last child did not finish sending\n");
    const bool ok = judge("one conversation failing for 10 s, then healed", count(world, run));
    std::sort(latency.begin(), latency.end());
    std::printf("  while it failed: %lld sent to it, %d queued to the other conversation, %d of those stalled\n",
                qlonglong(failing.size()), otherQueued, stalled);
    if (!latency.isEmpty())
        std::printf("  the other conversation, queued to sent: median %lld ms (%lld-%lld)\n",
                    latency[latency.size() / 2], latency.first(), latency.last());
    if (otherQueued == 0) {
        std::printf("FAILED: nothing was queued to the other conversation\n");
        return false;
    }
    return ok;
}

int parent(int kills, const QString &only)
{
    auto runs = [&](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    std::printf("kills: %d\n", kills);
    int rc = 0;
    if (runs("plain") && !judge("plain", killCase(kills, 0, false)))
        rc = 1;
    if (runs("drafts")
        && !judge("20 MB draft typed, store cut in half between two kills",
                  killCase(std::max(4, kills / 4), kDraftBytes / (1024 * 1024), true)))
        rc = 1;
    if (runs("garbage") && !garbageCase())
        rc = 1;
    if (runs("rate")) {
        const int none = rateCase(0);
        const int big = rateCase(kDraftBytes / (1024 * 1024));
        std::printf("delivered in 15 s: %d with no drafts, %d with 20 MB of drafts\n", none, big);
    }
    if (runs("locked")) {
        // Our own keyring service on a bus of our own, which the children find as their session bus.
        testing::DesktopKeyring desktop;
        if (!desktop.ready()) {
            std::printf("FAILED: no dbus-daemon for the desktop keyring\n");
            rc = 1;
        } else if (!lockedKeyringCase(std::max(4, kills / 4), desktop)) {
            rc = 1;
        }
    }
    if (runs("split") && !splitCase())
        rc = 1;
    if (rc != 0)
        std::printf("FAILED: see the cases above\n");
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 13 && args[1] == QLatin1String("--child")) {
        ChildArgs c{args[2], args[3],         args[4], args[5],          args[6],
                    args[7], args[8].toInt(), args[9], args[10].toInt(), args[11] == QLatin1String("keyring"),
                    args[12]};
        return child(c);
    }
    const int kills = args.size() > 1 ? std::max(1, args[1].toInt()) : 100;
    return parent(kills, args.value(2));
}
