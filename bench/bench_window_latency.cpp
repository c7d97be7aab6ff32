// Input-to-settled-frame latency of the signed-in window: the real HomeShell in its navigator,
// offscreen, against the test workspace running on a thread of its own (as a remote server would).
// Each action starts with a key or mouse event on the real widget, waits until the UI shows the
// expected state and then paints the window once more, as a frame would. Prints min / median / max
// wall time and the UI thread's CPU time per action. Prints figures only; a wait that runs out is
// reported as timed out.
//
// Usage: bench_window_latency [repeats]   (default 20)

#include "bench_clock.h"
#include "conversation/ui/outbox_views.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/thread_pane.h"
#include "inbox/needs_you_store.h"
#include "inbox/ui/inbox_tray.h"
#include "lists/ui/workspace_sidebar.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "meetings/meeting_store.h"
#include "people/ui/people_page.h"
#include "platform/memory_secure_storage.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "search/ui/saved_messages_page.h"
#include "server/api.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/phone_route.h"
#include "workspace/domains/settings.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace ruvo;

namespace {

constexpr int kTimeoutMs = 10'000;


// Runs f on the server's thread and waits for it.
template<typename F>
void onServer(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
}

// Runs the UI loop until done() holds or the time is up. A 1 ms tick wakes the loop, so the check
// is fine-grained without spinning the CPU that is being measured.
bool until(const std::function<bool()> &done, int ms = kTimeoutMs)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settleFor(int ms)
{
    until([] { return false; }, ms);
}

class Host : public RuvoThemeHost {
public:
    Host()
    {
        setAutoFillBackground(true);
        refreshTheme();
    }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return m_theme; }

private:
    RuvoThemePtr m_theme = fallbackTheme();
};

// One signed-in window's services and stores, as start-up makes them.
struct Window {
    RuvoApiPtr api;
    Clock &clock = Clock::system();
    Timers &timers = Timers::system();
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    platform::PlatformSettings settings;
    platform::LocalMessenger messenger;
    platform::MethodChannels channels{messenger.app(), timers};
    Services services{&clock, &timers, storage.get(), &settings, &channels};
    NeedsYouStores needsYou{services};
    MeetingStores meetings{Clock::system()};
    const HomeShellContext context{services, nullptr, &needsYou, &meetings};
    Host window;
    Navigator *nav = nullptr;
    HomeShell *shell = nullptr;
    QImage target;

    Window(const QString &origin, const QString &token, const json::Object &me, QSize size)
        : api(makeRuvoApi(origin, Timers::system()))
    {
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
    void pushShell()
    {
        nav->push([this](QWidget *parent) {
            shell = new HomeShell(context, api, false, {}, parent);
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
};

// The conversation screen shown for the window's width.
ChatScaffold *shownConversation(HomeShell *shell)
{
    if (!shell)
        return nullptr;
    if (PhoneRoute *route = shell->phoneRoute())
        if (ChatScaffold *s = route->scaffold(); s && s->isVisible())
            return s;
    ChatScaffold *s = shell->conversation()->scaffold();
    return s && s->isVisible() ? s : nullptr;
}

// The conversation with this id shown with its history laid out down to its last message.
ChatScaffold *shownWithHistory(HomeShell *shell, const QString &channelId)
{
    ChatScaffold *s = shownConversation(shell);
    if (!s || s->args().channel.id() != channelId || !s->engine()->historyReady() || s->engine()->messages().isEmpty())
        return nullptr;
    MessageRow *last = s->list()->rowFor(s->engine()->messages().last().id());
    return last && last->isVisible() ? s : nullptr;
}

QWidget *composerField(QWidget *composer)
{
    return composer ? composer->findChild<QWidget *>(QStringLiteral("composerField")) : nullptr;
}

PopupMenu *visiblePopup(QWidget *window)
{
    for (PopupMenu *m : window->findChildren<PopupMenu *>())
        if (m->isVisible())
            return m;
    return nullptr;
}

struct Figures {
    QString name;
    double goalMs = 50;
    QList<double> wall, cpu;
    int timedOut = 0;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// One measured action: the input, then the wait for the settled state, then one painted frame.
void measure(Figures &f, Window &w, const std::function<void()> &input, const std::function<bool()> &settled)
{
    QElapsedTimer t;
    const qint64 cpu0 = cpuNs();
    t.start();
    input();
    if (!until(settled)) {
        ++f.timedOut;
        return;
    }
    w.frame();
    f.wall << t.nsecsElapsed() / 1e6;
    f.cpu << (cpuNs() - cpu0) / 1e6;
}

void print(const Figures &f)
{
    if (f.wall.isEmpty()) {
        std::printf("%-34s timed out (%d of %d)\n", qPrintable(f.name), f.timedOut, f.timedOut);
        return;
    }
    const auto [lo, hi] = std::minmax_element(f.wall.begin(), f.wall.end());
    std::printf("%-34s %8.1f %8.1f %8.1f   cpu %7.1f", qPrintable(f.name), *lo, median(f.wall), *hi, median(f.cpu));
    if (f.goalMs > 0)
        std::printf("   goal <= %2.0f ms  %s", f.goalMs, median(f.wall) <= f.goalMs ? "met" : "missed");
    if (f.timedOut)
        std::printf("  (%d timed out)", f.timedOut);
    std::printf("\n");
}

// The pointer over the row brings its toolbar; answers the toolbar's button of that key.
QAbstractButton *hoverButton(MessageRow *row, const QString &key)
{
    if (!row)
        return nullptr;
    QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), row->mapToGlobal(QPointF(20, 10)));
    QApplication::sendEvent(row, &enter);
    if (!until([row] { return row->toolbar() && row->toolbar()->isVisible(); }, 2000))
        return nullptr;
    return row->toolbar()->button(key);
}

void leaveRow(MessageRow *row)
{
    if (!row)
        return;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 20;
    const QSize size(1440, 900);

    QThread serverThread;
    serverThread.start();
    auto *context = new QObject;
    context->moveToThread(&serverThread);
    testing::WorkspaceServer *server = nullptr;
    QString origin, alice, general, random;
    json::Object me;
    onServer(context, [&] {
        server = new testing::WorkspaceServer;
        if (!server->listen())
            qFatal("no server");
        auto &ws = server->workspace();
        // The Calendar tab shows only where meetings are on.
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        random = ws.addChannel(QStringLiteral("random"), {alice, bob}, false, bob);
        for (int i = 0; i < 40; ++i) {
            ws.postMessage(random, bob, QStringLiteral("random note %1").arg(i));
            ws.postMessage(general, bob, QStringLiteral("note %1 about the plan for thursday").arg(i));
        }
        me = ws.user(alice);
        origin = server->origin();
    });
    const auto newToken = [&] {
        QString token;
        onServer(context, [&] { token = server->workspace().createSession(alice); });
        return token;
    };

    std::printf("window latency, %d repeats, %dx%d, QT_QPA_PLATFORM=%s\n", repeats, size.width(), size.height(),
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%-34s %8s %8s %8s   %-11s\n", "action (ms, input to settled frame)", "min", "median", "max",
                "cpu median");
    QList<Figures> all;

    // Sign-in ready: the shell pushed on the navigator until the landing conversation shows its history.
    std::unique_ptr<Window> w;
    {
        Figures cold{QStringLiteral("sign-in ready, first in process")};
        Figures f{QStringLiteral("sign-in ready (landing shown)")};
        for (int i = 0; i < repeats + 1; ++i) {
            w.reset();
            settleFor(20);
            w = std::make_unique<Window>(origin, newToken(), me, size);
            QTest::qWaitForWindowExposed(&w->window);
            Window *win = w.get();
            measure(i == 0 ? cold : f, *win, [win] { win->pushShell(); },
                    [win, &general] { return shownWithHistory(win->shell, general) != nullptr; });
        }
        print(cold);
        print(f);
        all << f;
    }
    Window &win = *w;
    win.window.activateWindow();
    until([&] { return QApplication::activeWindow() == &win.window; }, 2000);
    settleFor(300); // the socket's catch-up and the first reads

    ChatScaffold *s = shownWithHistory(win.shell, general);
    if (!s) {
        std::printf("the landing conversation did not show; stopping\n");
        return 1;
    }

    // Send: Return in the composer until the message's row shows (pending or delivered).
    {
        Figures f{QStringLiteral("send a message (row shows)")};
        QWidget *field = composerField(s->composer());
        auto *pending = s->findChild<PendingMessages *>();
        for (int i = 0; field && i < repeats; ++i) {
            const QString text = QStringLiteral("latency probe %1").arg(i);
            field->setFocus();
            QTest::keyClicks(field, text);
            const auto sentRow = [&] {
                if (pending && pending->isVisible() && !pending->shownIds().isEmpty())
                    return true;
                const QList<Message> &m = s->engine()->messages();
                if (m.isEmpty() || m.last().body() != text)
                    return false;
                MessageRow *row = s->list()->rowFor(m.last().id());
                return row && row->isVisible();
            };
            measure(f, win, [field] { QTest::keyClick(field, Qt::Key_Return); }, sentRow);
            // The next send starts with this one delivered.
            until([&] {
                const QList<Message> &m = s->engine()->messages();
                return !m.isEmpty() && m.last().body() == text && (!pending || pending->shownIds().isEmpty());
            });
        }
        if (!field)
            std::printf("no composer field\n");
        print(f);
        all << f;
    }

    const auto lastRow = [&]() -> MessageRow * {
        const QList<Message> &m = s->engine()->messages();
        return m.isEmpty() ? nullptr : s->list()->rowFor(m.last().id());
    };

    // Thread: Reply on a row until the thread pane shows with its composer focused.
    {
        Figures f{QStringLiteral("open a thread (composer focused)")};
        for (int i = 0; i < repeats; ++i) {
            MessageRow *row = lastRow();
            QAbstractButton *reply = hoverButton(row, QStringLiteral("reply"));
            if (!reply) {
                ++f.timedOut;
                continue;
            }
            measure(f, win, [reply] { QTest::mouseClick(reply, Qt::LeftButton); }, [&] {
                ThreadPane *pane = s->threadPane();
                return pane && pane->isVisible() && QApplication::focusWidget() &&
                       QApplication::focusWidget() == composerField(pane->composer());
            });
            leaveRow(row);
            s->closePane();
            until([&] { return !s->threadPane() || !s->threadPane()->isVisible(); });
            settleFor(20);
        }
        print(f);
        all << f;
    }

    // The message menu and the reaction picker: the toolbar's button until the popup shows.
    for (const auto &[key, name, goal] : {std::tuple{QStringLiteral("more"), QStringLiteral("open the message menu"), 16.0},
                                          std::tuple{QStringLiteral("react"), QStringLiteral("open the reaction picker"), 50.0}}) {
        Figures f{name, goal};
        for (int i = 0; i < repeats; ++i) {
            MessageRow *row = lastRow();
            QAbstractButton *button = hoverButton(row, key);
            if (!button) {
                ++f.timedOut;
                continue;
            }
            measure(f, win, [button] { QTest::mouseClick(button, Qt::LeftButton); },
                    [&] { return visiblePopup(&win.window) != nullptr; });
            leaveRow(row);
            if (PopupMenu *menu = visiblePopup(&win.window))
                QTest::keyClick(menu, Qt::Key_Escape);
            until([&] { return visiblePopup(&win.window) == nullptr; });
            settleFor(20);
        }
        print(f);
        all << f;
    }

    // A conversation from the chats list: a click on its row until its history shows.
    {
        Figures f{QStringLiteral("open a conversation from the list")};
        for (int i = 0; i < repeats; ++i) {
            const QString id = i % 2 == 0 ? random : general;
            QAbstractButton *row = nullptr;
            for (QAbstractButton *b : win.shell->sidebar()->findChildren<QAbstractButton *>(id))
                if (b->isVisible())
                    row = b;
            if (!row) {
                ++f.timedOut;
                continue;
            }
            measure(f, win, [row] { QTest::mouseClick(row, Qt::LeftButton); },
                    [&] { return shownWithHistory(win.shell, id) != nullptr; });
            settleFor(20);
        }
        print(f);
        all << f;
    }

    // Tabs of the desk: the sidebar's fixed rows until their pane shows.
    {
        const auto trayShows = [&win](const char *className) {
            auto *tray = win.shell->findChild<QStackedWidget *>(QStringLiteral("shellTray"));
            QWidget *current = tray ? tray->currentWidget() : nullptr;
            return current && current->isVisible() && current->inherits(className);
        };
        struct Tab {
            QString row, name;
            std::function<bool()> shows;
        };
        const QList<Tab> tabs{
            {QStringLiteral("sidebar-inbox"), QStringLiteral("switch tab: Inbox"),
             [&] { return trayShows("ruvo::InboxTray"); }},
            {QStringLiteral("sidebar-calendar"), QStringLiteral("switch tab: Calendar"),
             [&] {
                 auto *pane = win.shell->findChild<QWidget *>(QStringLiteral("calendar-pane"));
                 return pane && pane->isVisible();
             }},
            {QStringLiteral("sidebar-saved"), QStringLiteral("switch tab: Saved"),
             [&] { return trayShows("ruvo::SavedMessagesPage"); }},
            {QStringLiteral("sidebar-people"), QStringLiteral("switch tab: People"),
             [&] { return trayShows("ruvo::PeoplePage"); }},
        };
        QList<Figures> figures;
        for (const Tab &t : tabs)
            figures << Figures{t.name};
        for (int i = 0; i < repeats; ++i) {
            for (int k = 0; k < tabs.size(); ++k) {
                auto *row = win.shell->sidebar()->findChild<QAbstractButton *>(tabs[k].row);
                if (!row || !row->isVisible()) {
                    ++figures[k].timedOut;
                    continue;
                }
                measure(figures[k], win, [row] { QTest::mouseClick(row, Qt::LeftButton); }, tabs[k].shows);
                settleFor(20);
            }
        }
        for (const Figures &f : figures) {
            print(f);
            all << f;
        }
    }

    // The share of one full-window paint in each figure: a frame with nothing to do.
    {
        Figures f{QStringLiteral("an idle frame (paint only)"), 0};
        for (int i = 0; i < repeats; ++i)
            measure(f, win, [] {}, [] { return true; });
        print(f);
    }

    int missed = 0;
    for (const Figures &f : all)
        missed += f.wall.isEmpty() || median(f.wall) > f.goalMs;
    std::printf("%d of %lld actions over their goal at the median (wall time includes one full-window paint)\n",
                missed, qlonglong(all.size()));

    w.reset();
    onServer(context, [&] { delete server; });
    delete context;
    serverThread.quit();
    serverThread.wait();
    return 0;
}
