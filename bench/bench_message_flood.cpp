// A flood of live messages into an open conversation: the test workspace runs on a thread of its
// own and posts 5,000 messages as fast as it can while the conversation screen (its engine, its
// list and its read marks) takes them in on the UI thread. Prints how long the window took to
// absorb them, its longest stall (the largest gap between ticks of a 5 ms timer), the read marks
// sent and the resident memory. Prints figures only.

#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/ui/profile_photo_decode.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "shell/ui/shell_conversation_panes.h"
#include "workspace/domains/conversations.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace ruvo;

namespace {

class Names : public ProfilePhotoSource {
public:
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override
    {
        throw std::runtime_error("no photo");
        co_return {};
    }
    QString nameOf(const QString &username) const override { return username; }
};

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs f on the server's thread and waits for it.
template<typename F>
void onServer(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
}

// Spins the UI loop until done() holds or the time is up; answers whether it held.
bool until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int flood = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5000;
    const int loaded = 50;

    QThread serverThread;
    serverThread.start();
    auto *context = new QObject;
    context->moveToThread(&serverThread);
    testing::WorkspaceServer *server = nullptr;
    QString origin, token, general, bob, alice;
    json::Object me, channelJson;
    onServer(context, [&] {
        server = new testing::WorkspaceServer;
        server->listen();
        auto &ws = server->workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob});
        for (int i = 0; i < loaded; ++i)
            ws.postMessage(general, bob, QStringLiteral("before the flood %1").arg(i));
        token = ws.createSession(alice);
        me = ws.user(alice);
        origin = server->origin();
        channelJson = ws.get<testing::ConversationsDomain>().channel(general, alice);
    });
    const Channel channel = Channel::fromJson(channelJson);

    RuvoApi api(origin, Timers::system());
    api.setToken(token);
    api.setMe(User::fromJson(me));
    Names names;
    platform::PlatformSettings settings;
    QWidget window;
    window.resize(1000, 700);
    ChatScaffold::Args args;
    args.api = &api;
    args.services = Services{.clock = &Clock::system(), .timers = &Timers::system(), .settings = &settings};
    args.photos = &names;
    args.channel = channel;
    args.readGated = false;
    ChatScaffold::Hooks hooks;
    hooks.panes = conversationPanes(args.api, args.services);
    auto *screen = new ChatScaffold(std::move(args), std::move(hooks), &window);
    screen->resize(window.size());
    window.show();
    ConversationEngine *engine = screen->engine();
    if (!until([&] { return engine->historyReady() && engine->socketOpen() && engine->historyReadsInFlight() == 0; },
               20'000)) {
        std::printf("the conversation did not open\n");
        return 1;
    }
    until([] { return false; }, 300); // the subscription's catch-up
    int readsBefore = 0;
    onServer(context, [&] {
        readsBefore = server->requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"));
    });

    // The stall meter: a 5 ms timer; a gap longer than that is time the window could not answer.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, over50 = 0;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last - 5'000'000;
        longest = std::max(longest, gap);
        if (gap > 50'000'000)
            ++over50;
        last = now;
    });

    const qsizetype target = engine->messages().size() + flood;
    clock.start();
    meter.start(5);
    QMetaObject::invokeMethod(context, [&] {
        for (int i = 0; i < flood; ++i)
            server->workspace().postMessage(general, bob, QStringLiteral("flood message number %1").arg(i));
    });
    const bool absorbed = until([&] { return engine->messages().size() >= target; }, 600'000);
    const double absorbMs = clock.nsecsElapsed() / 1e6;
    until([] { return false; }, 1500); // the last read marks answer
    meter.stop();
    int reads = 0;
    onServer(context, [&] {
        reads = server->requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read")) - readsBefore;
    });

    std::printf("flood of %d messages into a conversation with %d loaded%s\n", flood, loaded,
                absorbed ? "" : " (NOT all absorbed)");
    std::printf("  absorbed in %.0f ms; longest stall %.1f ms (goal: none over 50 ms), %lld stalls over 50 ms\n",
                absorbMs, longest / 1e6, qlonglong(over50));
    std::printf("  read marks sent: %d; peak resident memory %.1f MB\n", reads, residentKb() / 1024.0);

    delete screen;
    onServer(context, [&] { delete server; });
    delete context;
    serverThread.quit();
    serverThread.wait();
    return 0;
}
