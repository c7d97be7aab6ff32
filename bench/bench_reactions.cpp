// One message with many distinct reactions, in the signed-in window as start-up composes it (the
// shell, sidebar, Inbox and the open conversation), the test workspace on a thread of its own: a
// message with 1,000 and then 10,000 distinct reactions; the conversation is opened on it, takes
// ten more reactions live, is scrolled through the message, hovered, and left idle past the
// shell's periodic refresh. Prints the longest UI-thread stall of each step (the largest gap
// between ticks of a 5 ms timer; goal: none over 50 ms), median with min–max over the runs, the
// longest in the UI thread's CPU time too (what load on the machine adds is the difference), and
// the resident memory. Fails when the message's row never showed its reactions.
//
// usage: bench_reactions [counts...] [--runs N] [--idle SECONDS]

#include "signed_in_bench.h"

#include "base/async.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/virtual_column.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "workspace/domains/conversations.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <cstdio>

using namespace ruvo;
using namespace ruvo::bench;

namespace {

// The i-th distinct reaction: one pictograph, with a second one past the first thousand.
QString reactionText(int i)
{
    const char32_t first = U'\U0001F300' + char32_t(i % 1000);
    QString s = QString::fromUcs4(&first, 1);
    if (i >= 1000) {
        const char32_t second = U'\U0001F300' + char32_t(i / 1000);
        s += QString::fromUcs4(&second, 1);
    }
    return s;
}

struct Steps {
    double open = 0, live = 0, scroll = 0, hover = 0, idle = 0;
    double cpu = 0; // the longest stall of all steps in the UI thread's CPU time
};

// The longest stall since the last call, in wall time; its CPU time goes to steps.cpu.
double take(StallMeter &meter, Steps &steps)
{
    const double ms = meter.longestMs();
    steps.cpu = std::max(steps.cpu, meter.longestCpuMs());
    meter.start();
    return ms;
}

QString spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 ms (%2–%3)")
        .arg(v[v.size() / 2], 0, 'f', 1)
        .arg(v.first(), 0, 'f', 1)
        .arg(v.last(), 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    int runs = 3, idleSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--runs") && i + 1 < argc)
            runs = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--idle") && i + 1 < argc)
            idleSeconds = std::max(0, QString::fromLocal8Bit(argv[++i]).toInt());
        else
            counts << a.toInt();
    }
    if (counts.isEmpty())
        counts = {1000, 10000};
    // The message fonts are found on a pool thread at start, as the application does.
    warmMessageFonts(MessageTextStyle::standard()).waitForFinished();

    ServerThread server;
    QString origin, alice, bob;
    json::Object me;
    server.run([&] {
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        for (int i = 0; i < 20; ++i)
            ws.postMessage(general, bob, QStringLiteral("an ordinary note %1 👍").arg(i));
        me = ws.user(alice);
        origin = server.server().origin();
    });
    bool failed = false;
    std::printf("distinct reactions on one message, in the signed-in window (worst UI-thread stall per step; goal: "
                "none over 50 ms), %d runs each\n",
                runs);

    for (const int count : counts) {
        QString channelId, messageId;
        server.run([&] {
            auto &ws = server.workspace();
            channelId = ws.addChannel(QStringLiteral("many-%1").arg(count), {alice, bob}, false, bob);
            for (int i = 0; i < 20; ++i)
                ws.postMessage(channelId, bob, QStringLiteral("note %1 before the busy message").arg(i));
            messageId = ws.postMessage(channelId, bob, QStringLiteral("react to this with anything you like"));
            auto &conv = ws.get<testing::ConversationsDomain>();
            for (int i = 0; i < count; ++i)
                conv.toggleReaction(bob, messageId, reactionText(i));
        });
        QList<Steps> results;
        long rss = 0;
        int added = 0;
        for (int run = 0; run < runs && !failed; ++run) {
            QString token;
            server.run([&] { token = server.workspace().createSession(alice); });
            SignedInWindow w(origin, token, me, QSize(1440, 900));
            w.pushShell();
            HomeShell *shell = w.shell;
            // The window comes up on its landing first; what is measured starts at the opening.
            if (!until(
                    [&] {
                        return shell->state()->draftsReady() && shell->state()->channelById(channelId)
                               && shell->conversation()->scaffold()
                               && shell->conversation()->scaffold()->engine()->historyReady();
                    },
                    30'000)) {
                std::printf("  the signed-in window did not show a conversation: FAILED\n");
                failed = true;
                break;
            }
            settleFor(500);
            const long rssBefore = residentKb();
            StallMeter meter;
            meter.start();
            const int want = count + added;
            MessageRow *row = nullptr;
            ChatScaffold *s = nullptr;
            detach(shell->navigation()->openConversation(*shell->state()->channelById(channelId)));
            const bool opened = until(
                [&] {
                    s = shell->conversation()->scaffold();
                    row = s && s->args().channel.id() == channelId ? s->list()->rowFor(messageId) : nullptr;
                    return row && row->isVisible() && row->spec().message.reactions().size() == want
                           && !row->reactionChips().isEmpty();
                },
                180'000);
            if (!opened) {
                std::printf("  %d: the message's row did not show its %d reactions within 180 s: FAILED\n", count,
                            want);
                failed = true;
                break;
            }
            settleFor(500);
            Steps st;
            st.open = take(meter, st);

            // Live: ten more distinct reactions, each waited for.
            for (int i = 0; i < 10; ++i) {
                const QString emoji = reactionText(count + added);
                server.run([&] {
                    server.workspace().get<testing::ConversationsDomain>().toggleReaction(alice, messageId, emoji);
                });
                ++added;
                const int target = count + added;
                if (!until(
                        [&] {
                            MessageRow *r = s->list()->rowFor(messageId);
                            return r && r->spec().message.reactions().size() == target;
                        },
                        60'000)) {
                    std::printf("  %d: a live reaction did not reach the row: FAILED\n", count);
                    failed = true;
                    break;
                }
                settleFor(20);
            }
            if (failed)
                break;
            st.live = take(meter, st);

            // Through the message a screen at a time, then back to the end.
            VirtualColumn *column = s->list()->column();
            column->jumpTo(column->minExtent());
            settleFor(50);
            const int step = std::max(100, column->viewportHeight() - 50);
            for (double at = column->minExtent(); at <= column->maxExtent(); at += step) {
                column->jumpTo(at);
                settleFor(10);
            }
            column->jumpTo(column->maxExtent());
            settleFor(100);
            st.scroll = take(meter, st);

            // The pointer over the message and away, ten times.
            row = s->list()->rowFor(messageId);
            for (int i = 0; row && i < 10; ++i) {
                QEnterEvent enter(QPointF(40, 20), QPointF(40, 20), row->mapToGlobal(QPointF(40, 20)));
                QApplication::sendEvent(row, &enter);
                settleFor(20);
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(row, &leave);
                settleFor(20);
            }
            st.hover = take(meter, st);

            // Idle past the shell's periodic refresh.
            settleFor(idleSeconds * 1000);
            st.idle = take(meter, st);
            rss = std::max(rss, residentKb() - rssBefore);
            results << st;
        }
        if (failed)
            break;
        auto column = [&](double Steps::*field) {
            QList<double> v;
            for (const Steps &st : results)
                v << st.*field;
            return spread(v);
        };
        double worst = 0, worstCpu = 0;
        for (const Steps &st : results) {
            worst = std::max({worst, st.open, st.live, st.scroll, st.hover, st.idle});
            worstCpu = std::max(worstCpu, st.cpu);
        }
        std::printf("  %5d distinct: open %s · 10 live %s · scroll %s · hover %s · idle %d s %s\n", count,
                    qPrintable(column(&Steps::open)), qPrintable(column(&Steps::live)),
                    qPrintable(column(&Steps::scroll)), qPrintable(column(&Steps::hover)), idleSeconds,
                    qPrintable(column(&Steps::idle)));
        std::printf("         worst stall %.1f ms (goal ≤ 50 ms)%s, CPU %.1f ms; resident memory added %.1f MB\n",
                    worst, worst <= 50 ? "" : " MISSED", worstCpu, rss / 1024.0);
    }
    return failed ? 1 : 0;
}
