// One live message arriving in the open conversation of the signed-in window (shell, sidebar, the
// Inbox tray and the conversation, as start-up composes them): the test workspace, on a thread of
// its own, posts a message from bob; the figure is the UI thread's CPU time from the frame's
// arrival to the end of the frame that first paints what it changed (the posting, which this
// thread waits out, is not in it). Taken 20 times each with 50, 500, 5,000 and 10,000 messages
// loaded (paged in with "Load earlier messages"), and printed as the median, the 95th percentile
// and the extremes, each with the messages loaded while it was taken:
//   away from the end  the view two pages up, where everything loaded stays loaded: the message
//                      is counted on the new-messages button, and the frame that paints the
//                      button's new count ends the figure;
//   at the end         the view follows the end: the frame that paints the message's row ends
//                      it. History far behind the end is let go there, so from the first arrival
//                      on about 500 stay loaded whatever was paged in.
// A second figure adds what follows within a second: the read mark, the shell's quiet refresh
// 500 ms later and the screens it brings up to date.
//
// Fails (exit 1, with a line saying which) when the conversation does not open, the history does
// not reach the size, the view does not leave the end or come back to it, what is loaded away
// from the end does not hold, or a posted message's row or count is never painted.
//
// Usage: bench_live_arrival [runs] [sizes...]   (default 20; 50 500 5000 10000)
// Under `valgrind --tool=callgrind --collect-atstart=no` only the measured spans are collected.

#include "signed_in_bench.h"

#include "kit/ui/virtual_column.h"

#include <QPushButton>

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

// Notes the first paint of the row of one message (or of the new-messages button with a count),
// and the UI thread's CPU time once the frame that painted it is done: the first event after it
// that is not a paint (what runs after the frame in the same pass of the loop, such as work
// waiting for the next frame, is not counted).
class PaintWatch : public QObject {
public:
    ChatScaffold *screen = nullptr;
    QString messageId;
    // Away from the end: the button's text that shows the message counted.
    QString countText;
    bool painted = false;
    qint64 cpuAtPainted = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!screen || (messageId.isEmpty() && countText.isEmpty()))
            return false;
        if (event->type() != QEvent::Paint) {
            if (painted && cpuAtPainted == 0) {
                cpuAtPainted = cpuNs();
                CALLGRIND_TOGGLE_COLLECT;
            }
        } else if (!painted) {
            if (!countText.isEmpty()) {
                auto *button = qobject_cast<QPushButton *>(watched);
                if (button && button->objectName() == QLatin1String("new-messages") && screen->isAncestorOf(button)
                    && button->text() == countText)
                    painted = true;
            } else if (auto *row = screen->list()->rowFor(messageId); row && watched == row) {
                painted = true;
            }
        }
        return false;
    }
};

struct Measured {
    Figures toPaint, withAfter;
    qsizetype loadedLeast = -1, loadedMost = 0;
    void loaded(qsizetype n)
    {
        loadedLeast = loadedLeast < 0 ? n : std::min(loadedLeast, n);
        loadedMost = std::max(loadedMost, n);
    }
    QByteArray loadedText() const
    {
        return loadedLeast == loadedMost ? QByteArray::number(loadedMost)
                                         : QByteArray::number(loadedLeast) + "-" + QByteArray::number(loadedMost);
    }
    void print(const char *where) const
    {
        std::printf("  %-18s %11s %8.2f %8.2f %4.2f-%-5.2f   %8.2f %8.2f %4.1f-%-5.1f\n", where,
                    loadedText().constData(), toPaint.median(), toPaint.at(0.95), toPaint.min(), toPaint.max(),
                    withAfter.median(), withAfter.at(0.95), withAfter.min(), withAfter.max());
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
    std::printf("%-20s %11s %28s   %28s\n", "", "", "arrival to painted", "with the second after it");
    std::printf("%-20s %11s %8s %8s %10s   %8s %8s %10s\n", "", "loaded", "median", "p95", "min-max", "median", "p95",
                "min-max");
    QHash<int, double> awayMedians, endMedians;
    int posted = 0;
    for (const int n : sizes) {
        const QString channelId = channelOf.value(n);
        detach(shell->navigation()->openConversation(*shell->state()->channelById(channelId)));
        ChatScaffold *s = nullptr;
        if (!until(
                [&] {
                    s = shell->conversation()->scaffold();
                    // Caught up: what is posted from here comes by the socket, as a live arrival.
                    return s && s->args().channel.id() == channelId && s->engine()->historyReady()
                           && s->engine()->caughtUpLive();
                },
                kWaitMs))
            return fail("the conversation did not open");
        ConversationEngine *engine = s->engine();
        VirtualColumn *column = s->list()->column();
        // A page at a time, as "Load earlier messages" asks for them (one may wait for a reload).
        while (engine->messages().size() < n && engine->hasOlder()) {
            const qsizetype before = engine->messages().size();
            if (!until(
                    [&] {
                        if (!engine->loadingOlder() && engine->messages().size() == before)
                            detach(engine->loadOlder());
                        return engine->messages().size() > before || !engine->hasOlder();
                    },
                    kWaitMs))
                return fail("a page of history did not load");
        }
        if (engine->messages().size() < n)
            return fail("the history did not reach its size");
        std::printf("%-20d\n", n);

        // One posted message; answers false when what shows it was never painted.
        const auto arrive = [&](Measured &m, bool away) {
            watch.painted = false;
            watch.cpuAtPainted = 0;
            watch.messageId.clear();
            watch.countText.clear();
            if (away) {
                const int count = engine->unseen() + 1;
                watch.countText = QString::number(count)
                                  + (count == 1 ? QStringLiteral(" new message") : QStringLiteral(" new messages"));
            }
            // The workspace posts on its own thread while this one waits, so the message's frame
            // is handled here only after the clock starts: what is counted is the client's work
            // from the frame's arrival, not the test workspace's posting.
            QString id;
            server.run([&] {
                id = server.workspace().postMessage(channelId, bob, QStringLiteral("live %1").arg(posted++));
                if (!away)
                    watch.messageId = id;
            });
            const qint64 cpu0 = cpuNs();
            CALLGRIND_TOGGLE_COLLECT;
            if (!until([&] { return watch.cpuAtPainted != 0; }, kWaitMs, false))
                return false;
            m.toPaint.add((watch.cpuAtPainted - cpu0) / 1e6);
            m.loaded(engine->messages().size());
            settleFor(1000);
            m.withAfter.add((cpuNs() - cpu0) / 1e6);
            return true;
        };

        // Away from the end first: what is loaded holds there.
        settleFor(1200); // the read mark and the shell's quiet refresh of the opening
        for (int i = 0; i < 2; ++i) {
            pressKey(column, Qt::Key_PageUp);
            w.frame();
        }
        settleFor(200);
        if (s->list()->nearEnd())
            return fail("the view did not leave the end");
        const qsizetype loadedAway = engine->messages().size();
        Measured away;
        watch.screen = s;
        for (int run = 0; run < runs; ++run) {
            if (!arrive(away, true))
                return fail("a live message's count was never painted away from the end");
            if (engine->messages().size() != loadedAway + run + 1)
                return fail("what is loaded away from the end did not hold");
        }
        away.print("away from the end");
        awayMedians.insert(n, away.toPaint.median());

        // Back at the end, as End takes a person there.
        pressKey(column, Qt::Key_End);
        if (!until([&] { return s->list()->nearEnd() && engine->unseen() == 0; }, kWaitMs))
            return fail("the conversation did not come to its end");
        settleFor(1200);
        Measured atEnd;
        for (int run = 0; run < runs; ++run)
            if (!arrive(atEnd, false))
                return fail("a live message's row was never painted");
        atEnd.print("at the end");
        endMedians.insert(n, atEnd.toPaint.median());
        std::fflush(stdout);
    }
    for (auto [name, medians] : {std::pair{"away from the end", &awayMedians}, std::pair{"at the end", &endMedians}}) {
        if (!medians->contains(50) || !medians->contains(5000) || !medians->contains(10000))
            continue;
        const double base = medians->value(50);
        const bool flat = medians->value(5000) <= 1.5 * base && medians->value(10000) <= 1.5 * base;
        const bool small = medians->value(5000) <= 2.0 && medians->value(10000) <= 2.0;
        std::printf("goal %s: <= 2 ms at 5,000 and 10,000 paged in (%s), within 1.5x of 50 (%.2fx, %.2fx: %s)\n", name,
                    small ? "met" : "missed", medians->value(5000) / base, medians->value(10000) / base,
                    flat ? "met" : "missed");
    }
    return 0;
}
