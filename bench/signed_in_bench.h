#pragma once
// The signed-in window as start-up composes it, for benchmarks that go through the screens a
// person uses: the services, the notification module over its channel, the account's stores and
// the HomeShell on the navigator of a themed window; the test workspace runs on a thread of its
// own, as a remote server would. Also the loop helpers, the stall meter and the figures they print.

#include "bench_clock.h"
#include "inbox/needs_you_store.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "meetings/meeting_store.h"
#include "notify/ruvo_notify_native.h"
#include "platform/media_room_stand_in.h"
#include "platform/memory_secure_storage.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/phone_route.h"
#include "conversation/ui/chat_scaffold.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace ruvo::bench {

// The test workspace on a thread of its own; run() executes on that thread and waits.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        run([this] {
            m_server = new testing::WorkspaceServer;
            if (!m_server->listen())
                qFatal("the test workspace did not listen");
        });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        m_context->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(m_context, std::move(f), Qt::BlockingQueuedConnection);
    }
    // Runs f on the server's thread without waiting for it.
    template <typename F>
    void post(F f)
    {
        QMetaObject::invokeMethod(m_context, std::move(f));
    }
    // Only on the server's thread (inside run()).
    testing::WorkspaceServer &server() { return *m_server; }
    testing::Workspace &workspace() { return m_server->workspace(); }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    testing::WorkspaceServer *m_server = nullptr;
};

// Says loudly that the path the benchmark names was not taken; answers the exit code.
inline int fail(const char *what)
{
    std::printf("FAILED: %s\n", what);
    std::fflush(stdout);
    return 1;
}

// Runs the UI loop until done() holds or the time is up; answers whether it held. Only events
// wake the loop (and a 1 ms tick while fine is set), so the waiting costs the measured thread
// next to nothing.
inline bool until(const std::function<bool()> &done, int ms, bool fine = true)
{
    QTimer tick;
    if (fine) {
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(1);
    }
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(ms);
    while (!done()) {
        if (!limit.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void settleFor(int ms)
{
    until([] { return false; }, ms, false);
}

// A key pressed and let go on the target, as the keyboard would.
inline void pressKey(QWidget *target, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &up);
}

// The resident memory of this process now, in kB.
inline long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The longest time the UI thread could not answer: the largest lateness of a 5 ms timer; and the
// most CPU time the thread spent between two ticks, the steadier figure on a busy machine.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 late = now - m_last - kPeriodNs;
            m_longest = std::max(m_longest, late);
            if (late > kKeptNs)
                m_stalls.append(late / 1e6);
            m_last = now;
            const qint64 cpu = cpuNs();
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_longest = m_longestCpu = 0;
        m_stalls.clear();
        m_clock.start();
        m_last = 0;
        m_lastCpu = cpuNs();
        m_timer.start(int(kPeriodNs / 1'000'000));
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return std::max<qint64>(0, m_longest) / 1e6; }
    double longestCpuMs() const { return m_longestCpu / 1e6; }
    // How many times the thread could not answer for longer than ms (from 10 ms up).
    int stallsOver(double ms) const
    {
        return int(std::count_if(m_stalls.cbegin(), m_stalls.cend(), [ms](double s) { return s > ms; }));
    }

private:
    static constexpr qint64 kPeriodNs = 5'000'000;
    static constexpr qint64 kKeptNs = 10'000'000;
    QTimer m_timer;
    QList<double> m_stalls;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0, m_longestCpu = 0;
};

// Sorted figures: the median, a percentile, the extremes.
struct Figures {
    QList<double> values;
    void add(double v) { values.append(v); }
    double at(double fraction) const
    {
        if (values.isEmpty())
            return 0;
        QList<double> v = values;
        std::sort(v.begin(), v.end());
        return v[std::min<qsizetype>(v.size() - 1, qsizetype(fraction * double(v.size() - 1) + 0.5))];
    }
    double median() const { return at(0.5); }
    double min() const { return at(0); }
    double max() const { return at(1); }
};

class ThemedHost : public RuvoThemeHost {
public:
    ThemedHost()
    {
        setAutoFillBackground(true);
        refreshTheme();
    }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return m_theme; }

private:
    RuvoThemePtr m_theme = fallbackTheme();
};

// One signed-in window: the services, notification module and stores start-up makes, and the
// shell pushed on the window's navigator with a restored session.
struct SignedInWindow {
    Clock &clock = Clock::system();
    Timers &timers = Timers::system();
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    platform::PlatformSettings settings;
    platform::LocalMessenger messenger;
    platform::MethodChannels channels{messenger.app(), timers};
    NotifyNative notify{channels.channel(QStringLiteral("ruvo/notifications")), clock, timers};
    Services services{.clock = &clock,
                      .timers = &timers,
                      .secureStorage = storage.get(),
                      .settings = &settings,
                      .channels = &channels,
                      .clipboard = &platform::Clipboard::instance()};
    NeedsYouStores needsYou{services};
    MeetingStores meetings{clock};
    platform::StandInMediaRooms rooms{timers};
    RuvoApiPtr api;
    ThemedHost window;
    Navigator *nav = nullptr;
    HomeShell *shell = nullptr;
    QImage target;

    SignedInWindow(const QString &origin, const QString &token, const json::Object &me, QSize size)
        : api(makeRuvoApi(origin, timers))
    {
        // The style the application window installs: its controls paint as a user's do.
        installRuvoStyle();
        // Where every screen finds them, as the root view provides its own; reduced motion as
        // the application reads it (RUVO_REDUCED_MOTION=1).
        settings.setReducedMotion(qEnvironmentVariableIntValue("RUVO_REDUCED_MOTION") != 0);
        provideScope<platform::PlatformSettings>(&window, &settings);
        api->setToken(token);
        api->setMe(User::fromJson(me));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(&window);
        layout->addWidget(nav);
        window.resize(size);
        window.show();
        target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    // The restored session's home, as the session gate shows it.
    void pushShell()
    {
        nav->push([this](QWidget *parent) {
            shell = new HomeShell(HomeShellContext{services, &notify, &needsYou, &meetings, &rooms}, api, false, {},
                                  parent);
            return shell;
        });
    }
    // Lays out what waits and paints the window once, as a frame would.
    void frame()
    {
        flushFrameCallbacks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter p(&target);
        window.render(&p);
    }
    // The conversation screen shown for the window's width.
    ChatScaffold *shownConversation() const
    {
        if (!shell)
            return nullptr;
        if (PhoneRoute *route = shell->phoneRoute())
            if (ChatScaffold *s = route->scaffold(); s && s->isVisible())
                return s;
        ChatScaffold *s = shell->conversation()->scaffold();
        return s && s->isVisible() ? s : nullptr;
    }
};

} // namespace ruvo::bench
