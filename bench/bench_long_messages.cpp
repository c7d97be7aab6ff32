// Very long message bodies in the signed-in window as start-up composes it: with a conversation
// open, another member's six messages of about 1 MB each arrive live (by default one of each
// kind: prose in lines of a few hundred characters, one unbroken line, one line of words between
// tabs, one code block, one line of right-to-left words, and one line of words with a CJK word now
// and then; tabs, right-to-left text and a line with any CJK in it take the full text layout); the
// window is scrolled through them and back, and resized. Prints the longest UI-thread stall of each
// step (goal: none over 50 ms) in wall and CPU time, the highest the resident memory rose during
// each step over where it stood when the step began (sampled every 2 ms on a thread of its own, so
// a peak inside a stall counts; goal: none over 150 MB), and the resident memory they add, median
// with min–max over the runs, the longest stall of each run, and the longest of all. Arriving at
// the end, the rows play their arrival mark; under RUVO_REDUCED_MOTION=1 they do not. Fails when
// the messages never reach the conversation's list, or the mark plays under reduced motion or
// never plays without it.
//
// usage: bench_long_messages [--runs N] [--bytes N] [--kinds 0,1,2,3,4,5]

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

#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace ruvo;
using namespace ruvo::bench;

namespace {

constexpr int kWaitMs = 30'000;

const QStringList kWords{"the",      "build",
                         "is",       "green",
                         "again",    "can",
                         "you",      "review",
                         "my",       "change",
                         "before",   "lunch",
                         "thanks",   "deploy",
                         "looks",    "good",
                         "to",       "me",
                         "**ship**", "`make`",
                         "@alice",   "https://ci.example.com/job/42",
                         ":tada:",   "tomorrow",
                         "notes"};

// About `bytes` of text of one kind.
QString body(int kind, int bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QString out;
    out.reserve(bytes + 64);
    if (kind == 1) { // one unbroken line
        while (out.size() < bytes - 1000)
            out += QStringLiteral("unbroken");
        return out;
    }
    if (kind == 2) { // one line of words between tabs (a tab takes two bytes in the frame)
        while (out.size() * 1.2 < bytes - 1000)
            out += kWords[rng.bounded(kWords.size())] + QLatin1Char('\t');
        return out;
    }
    if (kind == 3) { // one code block
        out += QStringLiteral("```\n");
        for (int i = 0; out.size() * 1.1 < bytes - 1000; ++i)
            out += QStringLiteral("    if (step(%1)) {\t// %2\n").arg(i).arg(kWords[rng.bounded(kWords.size())]);
        return out + QStringLiteral("```");
    }
    if (kind == 4) { // one line of right-to-left words (six bytes each in the frame, escaped)
        static const QStringList rtl{QString::fromUtf8("שלום"), QString::fromUtf8("עולם"), QString::fromUtf8("מה"),
                                     QString::fromUtf8("שלומך"), QString::fromUtf8("היום")};
        while (out.size() * 5 < bytes - 1000)
            out += rtl[rng.bounded(rtl.size())] + QLatin1Char(' ');
        return out;
    }
    if (kind == 5) { // one line of words with a CJK word in a few hundred (six bytes each, escaped)
        while (out.size() < bytes - 1000)
            out += (rng.bounded(300) == 0 ? QString::fromUtf8("漢字") : kWords[rng.bounded(kWords.size())])
                   + QLatin1Char(' ');
        return out;
    }
    while (out.size() < bytes - 1000) {
        const int len = 20 + int(rng.bounded(80));
        for (int w = 0; w < len; ++w)
            out += kWords[rng.bounded(kWords.size())] + QLatin1Char(' ');
        out += QLatin1Char('\n');
    }
    return out;
}

// A frame as ASCII, what is beyond it escaped: the frame is sent in pieces, and each piece must be
// whole characters.
QString asciiFrame(const std::string &utf8)
{
    const QString text = QString::fromStdString(utf8);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// The longest stall since the last call, in wall and in CPU time.
std::pair<double, double> take(StallMeter &meter)
{
    const std::pair<double, double> ms{meter.longestMs(), meter.longestCpuMs()};
    meter.start();
    return ms;
}

// The resident memory now, in kB, read cheaply enough to sample often.
long residentNowKb()
{
    static const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * pageKb : -1;
}

// The highest resident memory since the last take, sampled on a thread of its own: the UI thread
// may hold a large allocation only inside one stall, where no timer of its own could look.
class PeakMemory {
public:
    PeakMemory()
        : m_thread([this] {
              while (!m_stop.load()) {
                  const long now = residentNowKb();
                  long peak = m_peak.load();
                  while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {}
    ~PeakMemory()
    {
        m_stop = true;
        m_thread.join();
    }
    // How far the peak rose above `base` kB since the last take, in MB; starts again from now.
    double take(long base)
    {
        const long peak = m_peak.exchange(residentNowKb());
        return std::max(0L, peak - base) / 1024.0;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

struct Stalls {
    Figures wall, cpu;
    void add(std::pair<double, double> ms)
    {
        wall.add(ms.first);
        cpu.add(ms.second);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3, bytes = 1'000'000;
    QList<int> kinds{0, 1, 2, 3, 4, 5};
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString a = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == QLatin1String("--runs"))
            runs = std::max(1, v.toInt());
        else if (a == QLatin1String("--bytes"))
            bytes = std::max(2000, v.toInt());
        else if (a == QLatin1String("--kinds")) {
            kinds.clear();
            for (const QString &k : v.split(u','))
                kinds << std::clamp(k.toInt(), 0, 5);
        }
    }
    // The message fonts are found on a pool thread at start, as the application does.
    warmMessageFonts(MessageTextStyle::standard()).waitForFinished();
    QList<QString> bodies;
    for (int i = 0; i < kinds.size(); ++i)
        bodies << body(kinds[i], bytes, quint32(i + 1));

    ServerThread server;
    QString origin, alice, bob;
    json::Object me;
    server.run([&] {
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        me = ws.user(alice);
        origin = server.server().origin();
    });
    const bool reduced = qEnvironmentVariableIntValue("RUVO_REDUCED_MOTION") != 0;
    Stalls arrive, scroll, resize;
    Figures held, arrivePeak, scrollPeak, resizePeak;
    QStringList runWorst; // the longest stall of each run, its step's first letter after it
    PeakMemory peak;
    int marks = 0;
    for (int run = 0; run < runs; ++run) {
        QString channelId, token;
        server.run([&] {
            auto &ws = server.workspace();
            channelId = ws.addChannel(QStringLiteral("long-%1").arg(run), {alice, bob}, false, bob);
            testing::PostOptions quiet;
            quiet.notify = false;
            for (int i = 0; i < 30; ++i)
                ws.postMessage(channelId, bob, QStringLiteral("an ordinary note %1").arg(i), quiet);
            token = ws.createSession(alice);
        });
        SignedInWindow w(origin, token, me, QSize(1440, 900));
        w.pushShell();
        HomeShell *shell = w.shell;
        if (!until([&] { return shell->state()->draftsReady() && shell->state()->channelById(channelId); }, kWaitMs))
            return fail("the signed-in window did not load its channels");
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
        settleFor(1000);
        const long before = residentKb();
        const int played = s->list()->arrivalsPlayed();
        StallMeter meter;
        meter.start();
        peak.take(0);
        const QString prefix = QStringLiteral("long-%1-").arg(run);
        auto arrived = [&] {
            int n = 0;
            for (const Message &m : s->engine()->messages())
                n += m.id().startsWith(prefix);
            return n;
        };
        // The workspace refuses such bodies; a hostile server sends them as live messages. Sent
        // from the server's thread without waiting, so the meter sees only the window's work.
        server.post([&] {
            auto &conv = server.workspace().get<testing::ConversationsDomain>();
            testing::PostOptions quiet;
            quiet.notify = false;
            const QString seed = conv.postMessage(channelId, bob, QStringLiteral("a message to copy"), quiet);
            for (int i = 0; i < bodies.size(); ++i) {
                json::Object m = conv.message(seed);
                m["id"] = json::value(prefix + QString::number(i));
                m["body"] = json::value(bodies[i]);
                json::Object frame;
                frame["type"] = "message";
                frame["channel_id"] = json::value(channelId);
                frame["message"] = std::move(m);
                server.server().sendRaw(asciiFrame(json::serialize(frame)));
            }
        });
        if (!until(
                [&] {
                    if (arrived() < bodies.size())
                        return false;
                    MessageRow *last = s->list()->rowFor(s->engine()->messages().last().id());
                    return last && last->isVisible();
                },
                300'000))
            return fail("the long messages did not reach the conversation's list");
        settleFor(1000);
        arrive.add(take(meter));
        arrivePeak.add(peak.take(before));
        const int playedNow = s->list()->arrivalsPlayed() - played;
        if (reduced && playedNow > 0)
            return fail("the arrival mark played under reduced motion");
        if (!reduced && playedNow == 0)
            return fail("the arrival mark did not play");
        marks += playedNow;
        long stepBase = residentKb();

        // Through the messages in 40 steps from the end, to the start, and back to the end.
        VirtualColumn *column = s->list()->column();
        const double end = column->maxExtent();
        for (int i = 0; i < 40; ++i) {
            column->jumpTo(end - i * std::max(1.0, (end - column->minExtent()) / 40));
            settleFor(15);
        }
        column->jumpTo(column->minExtent());
        settleFor(100);
        column->jumpTo(column->maxExtent());
        settleFor(300);
        scroll.add(take(meter));
        scrollPeak.add(peak.take(stepBase));
        stepBase = residentKb();

        for (const int width : {1280, 1100, 1440}) {
            w.window.resize(width, 900);
            settleFor(300);
        }
        resize.add(take(meter));
        resizePeak.add(peak.take(stepBase));
        const std::pair<double, char> worstOfRun =
            std::max({std::pair(arrive.wall.values.last(), 'a'), std::pair(scroll.wall.values.last(), 's'),
                      std::pair(resize.wall.values.last(), 'r')});
        runWorst << QStringLiteral("%1 %2").arg(worstOfRun.first, 0, 'f', 1).arg(QLatin1Char(worstOfRun.second));
        held.add((residentKb() - before) / 1024.0);
    }
    auto line = [](const Figures &f) {
        return QStringLiteral("%1 (%2–%3)").arg(f.median(), 0, 'f', 1).arg(f.min(), 0, 'f', 1).arg(f.max(), 0, 'f', 1);
    };
    auto stalls = [&](const Stalls &s) { return line(s.wall) + QStringLiteral(", CPU ") + line(s.cpu); };
    std::printf("%d messages of %d bytes (kinds: 0 prose, 1 one unbroken line, 2 one line between tabs, 3 a code "
                "block, 4 one right-to-left line, 5 one line with a CJK word now and then) in the signed-in window, "
                "%d runs; arrival mark %s (%d played)\n",
                int(bodies.size()), bytes, runs, reduced ? "off (reduced motion)" : "on", marks);
    std::printf(
        "  worst stall (ms; goal ≤ 50):\n    arrival %s\n    scroll through and back %s\n    three resizes %s\n",
        qPrintable(stalls(arrive)), qPrintable(stalls(scroll)), qPrintable(stalls(resize)));
    std::printf("  highest rise of resident memory during the step (MB; goal ≤ 150):\n    arrival %s\n    scroll "
                "through and back %s\n    three resizes %s\n",
                qPrintable(line(arrivePeak)), qPrintable(line(scrollPeak)), qPrintable(line(resizePeak)));
    std::printf("  resident memory they add: %s MB\n", qPrintable(line(held)));
    const double worst = std::max({arrive.wall.max(), scroll.wall.max(), resize.wall.max()});
    const double worstCpu = std::max({arrive.cpu.max(), scroll.cpu.max(), resize.cpu.max()});
    std::printf("  longest stall of each run (ms; a arrival, s scroll, r resize): %s\n",
                qPrintable(runWorst.join(QStringLiteral(", "))));
    std::printf("  goal ≤ 50 ms: %s (worst %.1f ms, CPU %.1f ms)\n", worst <= 50 ? "met" : "missed", worst, worstCpu);
    const double risen = std::max({arrivePeak.max(), scrollPeak.max(), resizePeak.max()});
    std::printf("  goal ≤ 150 MB: %s (highest rise %.1f MB)\n", risen <= 150 ? "met" : "missed", risen);
    return 0;
}
