// Input-to-settled-frame latency of the signed-in window: the real HomeShell in its navigator,
// offscreen or under a display, against the test workspace running on a thread of its own (as a
// remote server would). Each action starts with a key or mouse event on the real widget, waits
// until the UI shows the expected state and then lets the window paint what is dirty, as its next
// frame would. Prints the wall time (median with min–max) and the UI thread's CPU time (median)
// per action; fails when an action's widget is missing or its wait runs out.
//
// Usage: bench_window_latency [repeats] [action…]   (default 20, every action; an action is picked
// by a word of its name, such as "conversation" or "thread")

#include "bench_clock.h"
#include "bench_figures.h"
#include "bench_signed_in.h"
#include "bench_workspace.h"
#include "conversation/ui/outbox_views.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/thread_pane.h"
#include "inbox/ui/inbox_tray.h"
#include "lists/ui/workspace_sidebar.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/phone_route.h"
#include "workspace/domains/settings.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace ruvo;

namespace {

constexpr int kTimeoutMs = 10'000;

void settleFor(int ms)
{
    until([] { return false; }, ms);
}

// The conversation with this id shown with its history laid out down to its last message.
ChatScaffold *shownWithHistory(const SignedInWindow &w, const QString &channelId)
{
    ChatScaffold *s = w.shownConversation();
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
    Samples wall, cpu;
};

// One measured action: the input, then the wait for the settled state, then one frame.
void measure(Figures &f, SignedInWindow &w, const std::function<void()> &input, const std::function<bool()> &settled)
{
    QElapsedTimer t;
    const qint64 cpu0 = cpuNs();
    t.start();
    input();
    require(until(settled, kTimeoutMs), "\"" + f.name.toUtf8() + "\" never settled");
    w.frame();
    f.wall.add(t.nsecsElapsed() / 1e6);
    f.cpu.add((cpuNs() - cpu0) / 1e6);
}

void print(const Figures &f)
{
    std::printf("%-36s %-24s cpu %7.1f", qPrintable(f.name), f.wall.text(1).constData(), f.cpu.median());
    if (f.goalMs > 0)
        std::printf("   goal <= %2.0f ms  %s", f.goalMs, f.wall.median() <= f.goalMs ? "met" : "missed");
    std::printf("\n");
}

// The first paint the event loop delivers to a conversation's screen, after it is armed.
class FirstPaint : public QObject {
public:
    void arm(const QString &channelId)
    {
        m_channelId = channelId;
        m_painted = false;
    }
    bool painted() const { return m_painted; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_painted || m_channelId.isEmpty() || event->type() != QEvent::Paint)
            return false;
        for (auto *w = qobject_cast<QWidget *>(watched); w; w = w->parentWidget()) {
            if (auto *s = qobject_cast<ChatScaffold *>(w)) {
                m_painted = s->args().channel.id() == m_channelId;
                break;
            }
        }
        return false;
    }

private:
    QString m_channelId;
    bool m_painted = false;
};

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
    QStringList picked;
    for (int i = 2; i < argc; ++i)
        picked << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&picked](const QString &name) {
        return picked.isEmpty()
               || std::any_of(picked.begin(), picked.end(), [&](const QString &p) { return name.contains(p); });
    };
    const QSize size(1440, 900);

    QString alice, general, random;
    ServedWorkspace server([&](testing::Workspace &ws) {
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
    });
    json::Object me;
    server.edit([&](testing::Workspace &ws) { me = ws.user(alice); });

    std::printf("window latency, %d repeats, %dx%d, QT_QPA_PLATFORM=%s\n", repeats, size.width(), size.height(),
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%-36s %-24s %-11s\n", "action (input to settled frame)", "wall ms median (min–max)", "cpu ms median");
    QList<Figures> all;

    // Sign-in ready: the shell pushed on the navigator until the landing conversation shows its history.
    std::unique_ptr<SignedInWindow> w;
    {
        Figures cold{QStringLiteral("sign-in ready, first in process")};
        Figures f{QStringLiteral("sign-in ready (landing shown)")};
        for (int i = 0; i < (wanted(f.name) ? repeats + 1 : 1); ++i) {
            w.reset();
            settleFor(20);
            w = std::make_unique<SignedInWindow>(server.origin(), server.sessionOf(alice), me, size);
            QTest::qWaitForWindowExposed(&w->window);
            SignedInWindow *win = w.get();
            measure(
                i == 0 ? cold : f, *win, [win] { win->pushShell(); },
                [win, &general] { return shownWithHistory(*win, general) != nullptr; });
        }
        print(cold);
        if (!f.wall.isEmpty()) {
            print(f);
            all << f;
        }
    }
    SignedInWindow &win = *w;
    win.window.activateWindow();
    until([&] { return QApplication::activeWindow() == &win.window; }, 2000);
    settleFor(300); // the socket's catch-up and the first reads

    ChatScaffold *s = shownWithHistory(win, general);
    require(s, "the landing conversation did not show");

    // Send: Return in the composer until the message's row shows (pending or delivered).
    if (Figures f{QStringLiteral("send a message (row shows)")}; wanted(f.name)) {
        QWidget *field = composerField(s->composer());
        require(field, "no composer field");
        auto *pending = s->findChild<PendingMessages *>();
        for (int i = 0; i < repeats; ++i) {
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
            measure(
                f, win, [field] { QTest::keyClick(field, Qt::Key_Return); }, sentRow);
            // The next send starts with this one delivered.
            require(until([&] {
                        const QList<Message> &m = s->engine()->messages();
                        return !m.isEmpty() && m.last().body() == text && (!pending || pending->shownIds().isEmpty());
                    }),
                    "a sent message was never delivered");
        }
        print(f);
        all << f;
    }

    const auto lastRow = [&]() -> MessageRow * {
        const QList<Message> &m = s->engine()->messages();
        return m.isEmpty() ? nullptr : s->list()->rowFor(m.last().id());
    };

    // Thread: Reply on a row until the thread pane shows with its composer focused.
    if (Figures f{QStringLiteral("open a thread (composer focused)")}; wanted(f.name)) {
        for (int i = 0; i < repeats; ++i) {
            MessageRow *row = lastRow();
            QAbstractButton *reply = hoverButton(row, QStringLiteral("reply"));
            require(reply, "no Reply on the last row's toolbar");
            measure(
                f, win, [reply] { QTest::mouseClick(reply, Qt::LeftButton); },
                [&] {
                    ThreadPane *pane = s->threadPane();
                    return pane && pane->isVisible() && QApplication::focusWidget()
                           && QApplication::focusWidget() == composerField(pane->composer());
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
    for (const auto &[key, name, goal] :
         {std::tuple{QStringLiteral("more"), QStringLiteral("open the message menu"), 16.0},
          std::tuple{QStringLiteral("react"), QStringLiteral("open the reaction picker"), 50.0}}) {
        Figures f{name, goal};
        if (!wanted(f.name))
            continue;
        for (int i = 0; i < repeats; ++i) {
            MessageRow *row = lastRow();
            QAbstractButton *button = hoverButton(row, key);
            require(button, "no \"" + key.toUtf8() + "\" on the last row's toolbar");
            measure(
                f, win, [button] { QTest::mouseClick(button, Qt::LeftButton); },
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

    // A conversation from the chats list: a click on its row until its screen shows (the first
    // change), and until its history shows.
    if (Figures f{QStringLiteral("open a conversation: history shows")}; wanted(f.name)) {
        Figures first{QStringLiteral("open a conversation: screen shows")};
        // The first frame the window paints by itself: what a person sees change first.
        Figures painted{QStringLiteral("open a conversation: first paint")};
        FirstPaint probe;
        app.installEventFilter(&probe);
        for (int i = 0; i < repeats; ++i) {
            const QString id = i % 2 == 0 ? random : general;
            QAbstractButton *row = nullptr;
            for (QAbstractButton *b : win.shell->sidebar()->findChildren<QAbstractButton *>(id))
                if (b->isVisible())
                    row = b;
            require(row, "no row for the conversation in the sidebar");
            QElapsedTimer t;
            const qint64 cpu0 = cpuNs();
            probe.arm(id);
            t.start();
            QTest::mouseClick(row, Qt::LeftButton);
            require(until([&] { return probe.painted(); }), "the conversation's screen was never painted");
            painted.wall.add(t.nsecsElapsed() / 1e6);
            painted.cpu.add((cpuNs() - cpu0) / 1e6);
            probe.arm({});
            require(until([&] { return shownWithHistory(win, id) != nullptr; }),
                    "the conversation's history never showed");
            settleFor(20);
        }
        app.removeEventFilter(&probe);
        for (int i = 0; i < repeats; ++i) {
            const QString id = i % 2 == 0 ? random : general;
            QAbstractButton *row = nullptr;
            for (QAbstractButton *b : win.shell->sidebar()->findChildren<QAbstractButton *>(id))
                if (b->isVisible())
                    row = b;
            require(row, "no row for the conversation in the sidebar");
            QElapsedTimer t;
            const qint64 cpu0 = cpuNs();
            t.start();
            QTest::mouseClick(row, Qt::LeftButton);
            require(until([&] {
                        ChatScaffold *shown = win.shownConversation();
                        return shown && shown->args().channel.id() == id;
                    }),
                    "the conversation's screen never showed");
            win.frame();
            first.wall.add(t.nsecsElapsed() / 1e6);
            first.cpu.add((cpuNs() - cpu0) / 1e6);
            require(until([&] { return shownWithHistory(win, id) != nullptr; }),
                    "the conversation's history never showed");
            win.frame();
            f.wall.add(t.nsecsElapsed() / 1e6);
            f.cpu.add((cpuNs() - cpu0) / 1e6);
            settleFor(20);
        }
        print(painted);
        print(first);
        print(f);
        all << painted << first << f;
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
        QList<Tab> tabs{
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
        tabs.removeIf([&](const Tab &t) { return !wanted(t.name); });
        QList<Figures> figures;
        for (const Tab &t : tabs)
            figures << Figures{t.name};
        for (int i = 0; i < repeats; ++i) {
            for (int k = 0; k < tabs.size(); ++k) {
                auto *row = win.shell->sidebar()->findChild<QAbstractButton *>(tabs[k].row);
                require(row && row->isVisible(), "no " + tabs[k].row.toUtf8() + " in the sidebar");
                measure(
                    figures[k], win, [row] { QTest::mouseClick(row, Qt::LeftButton); }, tabs[k].shows);
                settleFor(20);
            }
        }
        for (const Figures &f : figures) {
            print(f);
            all << f;
        }
    }

    // The share of a frame in each figure: a frame with nothing to do.
    if (Figures f{QStringLiteral("an idle frame"), 0}; wanted(f.name)) {
        for (int i = 0; i < repeats; ++i)
            measure(
                f, win, [] {}, [] { return true; });
        print(f);
    }

    int missed = 0;
    for (const Figures &f : all)
        missed += f.wall.median() > f.goalMs;
    std::printf("%d of %lld actions over their goal at the median\n", missed, qlonglong(all.size()));
    w.reset();
    return 0;
}
