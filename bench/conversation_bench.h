#pragma once
// What the conversation benchmarks share: the test workspace in a process of its own (its CPU
// and memory are not the client's), the conversation screen a person reads on it, and the
// resident memory.
//
// WorkspaceProcess::start forks, so it runs before the QApplication (no threads yet).

#include "bench_clock.h"
#include "bench_figures.h"
#include "child_process.h"
#include "base/json.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/virtual_column.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "shell/ui/shell_conversation_panes.h"
#include "workspace/domains/conversations.h"
#include "workspace/workspace_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

using namespace ruvo;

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

// "VmRSS" (held now) or "VmHWM" (the peak), in MB.
inline double residentMb(const char *field = "VmRSS")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong() / 1024.0;
    return -1;
}

// Lays out what waits and paints the window once, as a frame would.
inline void frame(QWidget *window)
{
    static QImage target;
    if (target.size() != window->size())
        target = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    flushFrameCallbacks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter p(&target);
    window->render(&p);
}

// The test workspace in a child process: alice and bob in #general with bob's history posted.
// Commands go down a pipe ("post N": bob posts N more, as fast as the workspace takes them;
// "post N R": at R a second; "last": the newest message's id; "frames S B TEXT": frames of B bytes
// for S seconds, then TEXT).
class WorkspaceProcess {
public:
    QString origin, token;
    json::Object me, channel;
    // The history message that mentions alice (mentionAt), else empty.
    QString mention;

    // Call before the QApplication is made. Nothing when the child could not start. With
    // mentionAt, that message of the history is bob's mention of alice (an Inbox item of hers).
    static std::unique_ptr<WorkspaceProcess> start(int history, int mentionAt = -1)
    {
        auto p = std::unique_ptr<WorkspaceProcess>(new WorkspaceProcess);
        p->m_child = ChildProcess::start(
            [history, mentionAt](int commands, int answers) { return serve(history, mentionAt, commands, answers); });
        if (!p->m_child)
            return nullptr;
        try {
            const json::Object setup = json::parseObject(p->m_child->readLine());
            p->origin = json::str(setup.at("origin").get_string());
            p->token = json::str(setup.at("token").get_string());
            p->me = setup.at("me").get_object();
            p->channel = setup.at("channel").get_object();
            p->mention = json::str(setup.at("mention").get_string());
        } catch (...) {
            return nullptr;
        }
        return p;
    }

    void post(int n, int perSecond = 0)
    {
        m_child->command("post " + QByteArray::number(n) + ' ' + QByteArray::number(perSecond));
    }
    // Read marks the workspace has taken so far.
    int readMarks() { return m_child->ask("reads").toInt(); }
    // Messages of the floods posted so far (waits for the workspace to answer).
    int posted() { return m_child->ask("posted").toInt(); }
    // The same without waiting: asked now, the answer taken by postedAnswer() once it has come.
    void askPosted()
    {
        if (!m_child->asking())
            m_child->askWithoutWaiting("posted");
    }
    std::optional<int> postedAnswer()
    {
        const std::optional<QByteArray> line = m_child->answered();
        return line ? std::optional(line->toInt()) : std::nullopt;
    }
    // How long the last flood took to post, in ms (waits for the workspace to answer).
    double postingMs() { return m_child->ask("took").toDouble(); }
    // The id of the newest message in #general.
    QString lastMessageId() { return QString::fromUtf8(m_child->ask("last")); }
    // Frames of `bytes` each that no screen shows, to every socket as fast as each is read, for
    // `seconds`; then bob posts `then`.
    void frames(int seconds, int bytes, const QString &then)
    {
        m_child->command("frames " + QByteArray::number(seconds) + ' ' + QByteArray::number(bytes) + ' '
                         + then.toUtf8());
    }
    // Frames of floods written so far, and realtime connections opened so far.
    int framesSent() { return m_child->ask("sent").toInt(); }
    int socketsOpened() { return m_child->ask("opens").toInt(); }

private:
    WorkspaceProcess() = default;

    static int serve(int history, int mentionAt, int commands, int answers)
    {
        int argc = 1;
        char name[] = "workspace";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        testing::WorkspaceServer server;
        if (!server.listen())
            return 1;
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob});
        QString mention;
        for (int i = 0; i < history; ++i) {
            if (i == mentionAt)
                mention = ws.postMessage(general, bob, QStringLiteral("@alice can you read the plan?"));
            else
                ws.postMessage(general, bob, QStringLiteral("history note %1 with a few words to read").arg(i));
        }
        json::Object setup;
        setup["mention"] = json::value(mention);
        setup["origin"] = json::value(server.origin());
        setup["token"] = json::value(ws.createSession(alice));
        setup["me"] = ws.user(alice);
        setup["channel"] = ws.get<testing::ConversationsDomain>().channel(general, alice);
        const QByteArray line = QByteArray::fromStdString(json::serialize(setup)) + '\n';
        if (write(answers, line.constData(), size_t(line.size())) != line.size())
            return 1;

        int posted = 0, owed = 0, rate = 0, batchPosted = 0, opens = 0;
        double took = -1;
        QObject::connect(&server, &testing::WorkspaceServer::socketOpened, [&] { ++opens; });
        QTimer floodEnd;
        floodEnd.setSingleShot(true);
        floodEnd.setTimerType(Qt::PreciseTimer);
        QString floodThen;
        QObject::connect(&floodEnd, &QTimer::timeout, [&] {
            server.stopFloods();
            ws.postMessage(general, bob, floodThen);
        });
        QElapsedTimer batch;
        // Posts in slices, so the frames of one slice go out while the next is made; at a rate,
        // what is due by now.
        QTimer slices;
        slices.setInterval(0);
        QObject::connect(&slices, &QTimer::timeout, [&] {
            int n = std::min(owed, 200);
            if (rate > 0)
                n = std::min<qint64>(n, batch.nsecsElapsed() * rate / 1'000'000'000 - batchPosted);
            for (int i = 0; i < n; ++i, --owed, ++batchPosted)
                ws.postMessage(general, bob, QStringLiteral("flood message number %1").arg(posted++));
            if (owed == 0) {
                slices.stop();
                took = batch.nsecsElapsed() / 1e6;
            }
        });
        ChildCommands child(commands, answers, [&](const QByteArray &c) {
            if (c == "quit") {
                app.quit();
            } else if (c == "reads") {
                child.answer(QByteArray::number(
                    server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"))));
            } else if (c == "last") {
                const QStringList ids = ws.get<testing::ConversationsDomain>().messageIds(general);
                child.answer(ids.isEmpty() ? QByteArray() : ids.last().toUtf8());
            } else if (c == "posted") {
                child.answer(QByteArray::number(posted));
            } else if (c == "sent") {
                child.answer(QByteArray::number(server.floodSent()));
            } else if (c == "opens") {
                child.answer(QByteArray::number(opens));
            } else if (c.startsWith("frames ")) {
                const QList<QByteArray> words = c.split(' ');
                const int bytes = words.value(2).toInt();
                // {"type":"z"} is the least; larger frames carry padding up to their size.
                const QString frame =
                    bytes <= 12
                        ? QStringLiteral(R"({"type":"z"})")
                        : QStringLiteral(R"({"type":"z","pad":"%1"})").arg(QString(std::max(0, bytes - 21), u'x'));
                floodThen = QString::fromUtf8(c.mid(words[0].size() + words[1].size() + words[2].size() + 3));
                server.flood([frame](qint64) { return frame; }, testing::RealtimeHub::kEndless);
                floodEnd.start(words.value(1).toInt() * 1000);
            } else if (c == "took") {
                child.answer(QByteArray::number(took, 'f', 1));
            } else if (c.startsWith("post ")) {
                const QList<QByteArray> words = c.split(' ');
                owed += words.value(1).toInt();
                rate = words.value(2).toInt();
                took = -1;
                batch.start();
                batchPosted = 0;
                slices.start();
            }
        });
        return app.exec();
    }

    std::unique_ptr<ChildProcess> m_child;
};

// The conversation screen on the workspace, in a window of its own, as the shell makes it.
struct ConversationScreen {
    RuvoApi api;
    Names names;
    platform::PlatformSettings settings;
    QWidget window;
    ChatScaffold *screen = nullptr;

    ConversationScreen(const WorkspaceProcess &workspace, QSize size) : api(workspace.origin, Timers::system())
    {
        api.setToken(workspace.token);
        api.setMe(User::fromJson(workspace.me));
        window.resize(size);
        ChatScaffold::Args args;
        args.api = &api;
        args.services = Services{.clock = &Clock::system(), .timers = &Timers::system(), .settings = &settings};
        args.photos = &names;
        args.channel = Channel::fromJson(workspace.channel);
        args.readGated = false;
        ChatScaffold::Hooks hooks;
        hooks.panes = conversationPanes(args.api, args.services);
        screen = new ChatScaffold(std::move(args), std::move(hooks), &window);
        screen->resize(size);
        window.show();
    }
    ~ConversationScreen() { delete screen; }

    ConversationEngine *engine() const { return screen->engine(); }
    VirtualColumn *column() const { return screen->list()->column(); }

    // Home pressed in the list, as a person goes to the top of what is loaded (again while
    // rows measured on the way move the top).
    void toTop()
    {
        for (int i = 0; i < 20; ++i) {
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
            QCoreApplication::sendEvent(column(), &home);
            frame(&window);
            if (column()->offset() <= column()->minExtent())
                return;
        }
    }
    // End pressed: back to the newest.
    void toEnd()
    {
        for (int i = 0; i < 20; ++i) {
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
            QCoreApplication::sendEvent(column(), &end);
            frame(&window);
            if (column()->offset() >= column()->maxExtent())
                return;
        }
    }

    // "Load earlier messages" as a person finds it once the screen has followed the last page
    // (a turn later); the benchmark stops when it is not there to press.
    QPushButton *loadEarlier()
    {
        QPushButton *press = nullptr;
        until(
            [&] {
                press = screen->findChild<QPushButton *>(QStringLiteral("load-earlier-messages"));
                // The button follows the engine once its change is delivered: a reload started
                // since would turn the press away.
                return press && press->isVisible() && press->isEnabled() && !engine()->reloading()
                       && !engine()->loadingOlder();
            },
            5000);
        require(press && press->isVisible() && press->isEnabled(), "no \"Load earlier messages\" to press with "
                                                                       + QByteArray::number(engine()->messages().size())
                                                                       + " loaded ("
                                                                       + (!press                ? "none"
                                                                          : !press->isVisible() ? "out of view"
                                                                                                : "disabled")
                                                                       + ")");
        return press;
    }

    // Loaded, subscribed and caught up.
    bool opened()
    {
        const bool ready = until(
            [&] {
                return engine()->historyReady() && engine()->socketOpen() && engine()->historyReadsInFlight() == 0
                       && !engine()->reloading();
            },
            20'000);
        until([] { return false; }, 300); // the subscription's catch-up
        return ready && until([&] { return engine()->historyReadsInFlight() == 0 && !engine()->reloading(); }, 20'000);
    }
};

} // namespace bench
