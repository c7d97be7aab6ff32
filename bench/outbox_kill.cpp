// Crash test of the outbox: a child process runs the client's outbox against the test workspace,
// queuing numbered messages as fast as the queue takes them, and is killed with SIGKILL at a
// random moment; the next child reopens the stored outbox and goes on. After 100 kills a last
// child sends what is left. The last lines count the messages lost (confirmed as queued but never
// on the server), duplicated and reordered on the server; all must be 0.
//
//   outbox_kill [kills]

#include "base/async.h"
#include "compose/outbox.h"
#include "platform/secure_storage.h"
#include "server/api.h"
#include "workspace/workspace_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace ruvo;

namespace {

int numberOf(const QString &body) { return body.startsWith(QLatin1Char('m')) ? body.mid(1).toInt() : -1; }

// ---------------------------------------------------------------- the child

struct ChildArgs {
    QString origin, token, userId, username, channelId, dataDir;
    int next = 1;
    bool drain = false;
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
    if (args.drain) {
        while (!outbox.items().isEmpty()) {
            QCoro::Task<> pause = sleep(Timers::system(), Millis(20));
            co_await std::move(pause);
        }
        QCoreApplication::exit(0);
        co_return;
    }
    // Numbers the killed child stored but could not confirm are never reused.
    int next = args.next;
    for (const PendingMessage &m : outbox.items())
        next = std::max(next, numberOf(m.body()) + 1);
    for (;;) {
        try {
            QCoro::Task<PendingMessage> queuing = outbox.enqueue({}, QStringLiteral("m%1").arg(next), args.channelId,
                                                                 QStringLiteral("general"));
            co_await std::move(queuing);
            std::printf("queued %d\n", next);
            std::fflush(stdout);
            ++next;
        } catch (const RuvoError &) {
            // Full: wait for the sends to catch up.
        }
        QCoro::Task<> pause = sleep(Timers::system(), Millis(QRandomGenerator::global()->bounded(2, 12)));
        co_await std::move(pause);
    }
}

int child(const ChildArgs &args)
{
    auto storage = platform::makeVaultStorage(platform::makeFileVault(args.dataDir + QStringLiteral("/secure-store.json")));
    RuvoApi api(args.origin);
    api.setToken(args.token);
    json::Object me;
    me["id"] = json::value(args.userId);
    me["username"] = json::value(args.username);
    api.setMe(User::fromJson(me));
    const Services services{&Clock::system(), &Timers::system(), storage.get(), nullptr, nullptr};
    MessageOutbox outbox(api, services);
    int exitCode = 0;
    runOutbox(outbox, args, &exitCode);
    const int rc = QCoreApplication::exec();
    return exitCode ? exitCode : rc;
}

// ---------------------------------------------------------------- the parent

struct Run {
    QSet<int> confirmed;
};

// Starts a child and ends it: killed after killAfterMs, or left to finish when killAfterMs < 0.
bool runChild(const QStringList &args, const QString &dataDir, int killAfterMs, Run &run)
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
            if (line.startsWith(QLatin1String("queued ")))
                run.confirmed.insert(line.mid(7).toInt());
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
    process.start();
    if (killAfterMs >= 0)
        killer.start(killAfterMs);
    limit.start(120'000);
    loop.exec();
    readLines();
    const bool inTime = limit.isActive();
    return inTime;
}

int parent(int kills)
{
    QTemporaryDir dataDir;
    testing::WorkspaceServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "the test workspace did not listen\n");
        return 1;
    }
    auto &ws = server.workspace();
    testing::UserSpec spec;
    spec.username = QStringLiteral("alice");
    spec.password = QStringLiteral("correct horse battery");
    const QString alice = ws.addUser(spec);
    const QString token = ws.createSession(alice);
    const QString channel = ws.addChannel(QStringLiteral("general"), {alice});
    auto &conversations = ws.get<testing::ConversationsDomain>();
    // Answers come a little after the message is stored, so some kills fall between the two.
    server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"), testing::Reply::real().after(8),
                  testing::WorkspaceServer::kAlways);

    auto onServer = [&] {
        QList<int> numbers;
        for (const QString &id : conversations.messageIds(channel))
            numbers.append(numberOf(conversations.findMessage(id)->body));
        return numbers;
    };
    const QStringList common{QStringLiteral("--child"), server.origin(), token, alice, QStringLiteral("alice"), channel,
                             dataDir.path()};
    Run run;
    for (int k = 0; k < kills; ++k) {
        int next = 1;
        for (int n : onServer())
            next = std::max(next, n + 1);
        for (int n : std::as_const(run.confirmed))
            next = std::max(next, n + 1);
        runChild(common + QStringList{QString::number(next)}, dataDir.path(),
                 QRandomGenerator::global()->bounded(40, 700), run);
    }
    if (!runChild(common + QStringList{QStringLiteral("0"), QStringLiteral("--drain")}, dataDir.path(), -1, run))
        std::fprintf(stderr, "the last child did not finish sending\n");

    const QList<int> numbers = onServer();
    const QSet<int> sent(numbers.cbegin(), numbers.cend());
    int lost = 0;
    for (int n : std::as_const(run.confirmed))
        lost += sent.contains(n) ? 0 : 1;
    const int duplicated = int(numbers.size() - sent.size());
    int reordered = 0;
    for (qsizetype i = 1; i < numbers.size(); ++i)
        reordered += numbers[i] < numbers[i - 1] ? 1 : 0;
    const int requests = server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"));
    std::printf("kills: %d\n", kills);
    std::printf("messages confirmed as queued: %lld\n", qlonglong(run.confirmed.size()));
    std::printf("messages on the server: %lld (from %d sends)\n", qlonglong(numbers.size()), requests);
    std::printf("lost: %d\n", lost);
    std::printf("duplicated: %d\n", duplicated);
    std::printf("reordered: %d\n", reordered);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 9 && args[1] == QLatin1String("--child")) {
        ChildArgs c{args[2], args[3], args[4], args[5], args[6], args[7], args[8].toInt(),
                    args.size() > 9 && args[9] == QLatin1String("--drain")};
        return child(c);
    }
    const int kills = args.size() > 1 ? std::max(1, args[1].toInt()) : 100;
    return parent(kills);
}
