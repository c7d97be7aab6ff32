// One live message arriving in the open conversation of the signed-in window (shell, sidebar, the
// Inbox tray and the conversation, as start-up composes them): the test workspace, on a thread of
// its own, posts a message from bob; the figure is the UI thread's CPU time from the frame's
// arrival to the end of the frame that first paints its row (the posting, which this thread waits
// out, is not in it). Taken 20 times each with 50, 500, 5,000 and 10,000 messages loaded (paged
// in with "Load earlier messages"), and printed as the median, the 95th percentile and the
// extremes. A second figure adds what follows the row within a second: the
// read mark, the shell's quiet refresh 500 ms later and the screens it brings up to date.
//
// Fails (exit 1, with a line saying which) when the conversation does not open, the history does
// not reach the size, or a posted message's row is never painted.
//
// Usage: bench_live_arrival [runs] [sizes...]   (default 20; 50 500 5000 10000)
// Under `valgrind --tool=callgrind --collect-atstart=no` only the measured spans are collected.

#include "signed_in_bench.h"

#include "base/async.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "workspace/workspace.h"

#include <valgrind/callgrind.h>

using namespace ruvo;
using namespace ruvo::bench;

namespace {

constexpr int kWaitMs = 20'000;

// Notes the first paint of the row of one message, and the UI thread's CPU time once the frame
// that painted it is done: the first event after it that is not a paint (what runs after the
// frame in the same pass of the loop, such as work waiting for the next frame, is not counted).
class PaintWatch : public QObject {
public:
    ChatScaffold *screen = nullptr;
    QString messageId;
    bool painted = false;
    qint64 cpuAtPainted = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!screen || messageId.isEmpty())
            return false;
        if (event->type() != QEvent::Paint) {
            if (painted && cpuAtPainted == 0) {
                cpuAtPainted = cpuNs();
                CALLGRIND_TOGGLE_COLLECT;
            }
        } else if (!painted) {
            auto *row = screen->list()->rowFor(messageId);
            if (row && watched == row)
                painted = true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 20;
    QList<int> sizes{50, 500, 5000, 10000};
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes.append(QString::fromLatin1(argv[i]).toInt());
    }

    ServerThread server;
    QString origin, token, alice, bob;
    QHash<int, QString> channelOf;
    json::Object me;
    server.run([&] {
        testing::Workspace &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        for (const int n : sizes) {
            const QString id = ws.addChannel(QStringLiteral("history-%1").arg(n), {alice, bob}, false, bob);
            channelOf.insert(n, id);
            testing::PostOptions quiet;
            quiet.notify = false;
            for (int i = 0; i < n; ++i)
                ws.postMessage(id, i % 3 ? bob : alice, QStringLiteral("note %1 on the plan for thursday").arg(i),
                               quiet);
        }
        token = ws.createSession(alice);
        me = ws.user(alice);
        origin = server.server().origin();
    });

    SignedInWindow w(origin, token, me, QSize(1440, 900));
    w.pushShell();
    HomeShell *shell = w.shell;
    if (!until([&] { return shell->state()->draftsReady() && shell->state()->channelById(channelOf.value(50)); },
               kWaitMs))
        return fail("the signed-in window did not load its channels");
    w.window.activateWindow();
    settleFor(500);

    PaintWatch watch;
    app.installEventFilter(&watch);
    std::printf("live arrival in the signed-in window, %d runs per size, UI-thread CPU (ms)\n", runs);
    std::printf("%-10s %28s   %28s\n", "loaded", "arrival to painted row", "with the second after it");
    std::printf("%-10s %8s %8s %10s   %8s %8s %10s\n", "", "median", "p95", "min-max", "median", "p95", "min-max");
    QHash<int, double> medians;
    for (const int n : sizes) {
        const QString channelId = channelOf.value(n);
        detach(shell->navigation()->openConversation(*shell->state()->channelById(channelId)));
        ChatScaffold *s = nullptr;
        if (!until(
                [&] {
                    s = shell->conversation()->scaffold();
                    return s && s->args().channel.id() == channelId && s->engine()->historyReady()
                           && s->engine()->socketOpen();
                },
                kWaitMs))
            return fail("the conversation did not open");
        // A page at a time, as "Load earlier messages" asks for them (one may wait for a reload).
        while (s->engine()->messages().size() < n && s->engine()->hasOlder()) {
            const qsizetype before = s->engine()->messages().size();
            if (!until(
                    [&] {
                        if (!s->engine()->loadingOlder() && s->engine()->messages().size() == before)
                            detach(s->engine()->loadOlder());
                        return s->engine()->messages().size() > before || !s->engine()->hasOlder();
                    },
                    kWaitMs))
                return fail("a page of history did not load");
        }
        if (s->engine()->messages().size() < n)
            return fail("the history did not reach its size");
        s->list()->scrollToEndAfterLayout(false);
        if (!until([&] { return s->list()->nearEnd(); }, kWaitMs))
            return fail("the conversation did not come to its end");
        settleFor(1200); // the read mark and the shell's quiet refresh of the opening

        Figures toRow, withAfter;
        watch.screen = s;
        for (int run = 0; run < runs; ++run) {
            watch.messageId.clear();
            watch.painted = false;
            watch.cpuAtPainted = 0;
            // The workspace posts on its own thread while this one waits, so the message's frame
            // is handled here only after the clock starts: what is counted is the client's work
            // from the frame's arrival, not the test workspace's posting.
            server.run([&] {
                watch.messageId = server.workspace().postMessage(channelId, bob, QStringLiteral("live %1").arg(run));
            });
            const qint64 cpu0 = cpuNs();
            CALLGRIND_TOGGLE_COLLECT;
            if (!until([&] { return watch.cpuAtPainted != 0; }, kWaitMs, false))
                return fail("a live message's row was never painted");
            toRow.add((watch.cpuAtPainted - cpu0) / 1e6);
            settleFor(1000);
            withAfter.add((cpuNs() - cpu0) / 1e6);
        }
        medians.insert(n, toRow.median());
        std::printf("%-10d %8.2f %8.2f %4.2f-%-5.2f   %8.2f %8.2f %4.1f-%-5.1f\n", n, toRow.median(), toRow.at(0.95),
                    toRow.min(), toRow.max(), withAfter.median(), withAfter.at(0.95), withAfter.min(), withAfter.max());
        std::fflush(stdout);
    }
    if (!medians.contains(50) || !medians.contains(5000) || !medians.contains(10000))
        return 0;
    const double base = medians.value(50);
    const bool flat = medians.value(5000) <= 1.5 * base && medians.value(10000) <= 1.5 * base;
    const bool small = medians.value(5000) <= 2.0 && medians.value(10000) <= 2.0;
    std::printf("goal: <= 2 ms at 5,000 and 10,000 (%s), within 1.5x of 50 (%.2fx, %.2fx: %s)\n",
                small ? "met" : "missed", medians.value(5000) / base, medians.value(10000) / base,
                flat ? "met" : "missed");
    return 0;
}
