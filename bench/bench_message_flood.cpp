// A flood of live messages into an open conversation whose view follows the end. The test
// workspace runs in a process of its own and posts as fast as it can while the conversation
// screen (its engine, its list, its read marks) takes the messages in.
//
// Stalls: three floods of 5,000; for each, how long the window took to absorb it and its longest
// stall (the largest gap between ticks of a 5 ms timer), printed as median with min–max over the
// runs (goal: no stall over 50 ms in any run), and the read marks sent.
// Memory: a flood of 100,000; the resident memory held after it, then after reading 20 pages
// back and scrolling to the end again (goal: at most 150 MB held).
// Fails when a flood is not absorbed.

#include "conversation_bench.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

using namespace bench;

namespace {

struct Flood {
    double absorbMs = 0;
    double longestMs = 0;
    int over50 = 0;
};

// Posts n more and waits until the last of them is shown; false when it never is.
bool flood(WorkspaceProcess &workspace, ConversationScreen &c, int &posted, int n, Flood &out)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int over50 = 0;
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
    posted += n;
    const QString lastBody = QStringLiteral("flood message number %1").arg(posted - 1);
    clock.start();
    meter.start(5);
    workspace.post(n);
    const bool absorbed = until(
        [&] {
            const QList<Message> &shown = c.screen->list()->input().messages;
            return !shown.isEmpty() && shown.last().body() == lastBody;
        },
        600'000);
    out.absorbMs = clock.nsecsElapsed() / 1e6;
    until([] { return false; }, 1500); // the last read marks answer
    meter.stop();
    out.longestMs = longest / 1e6;
    out.over50 = over50;
    return absorbed;
}

} // namespace

int main(int argc, char **argv)
{
    const int stallFlood = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5000;
    const int memoryFlood = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 100'000;
    constexpr int kLoaded = 50;
    std::unique_ptr<WorkspaceProcess> workspace = WorkspaceProcess::start(kLoaded);
    require(bool(workspace), "the test workspace did not start");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ConversationScreen c(*workspace, QSize(1000, 700));
    require(c.opened(), "the conversation did not open");
    int posted = 0;

    Samples absorb, longest;
    int over50 = 0;
    const int readsBefore = workspace->readMarks();
    for (int run = 0; run < 3; ++run) {
        Flood f;
        require(flood(*workspace, c, posted, stallFlood, f),
                "a flood of " + QByteArray::number(stallFlood) + " was not absorbed");
        absorb.add(f.absorbMs);
        longest.add(f.longestMs);
        over50 += f.over50;
    }
    const int reads = workspace->readMarks() - readsBefore;
    std::printf("three floods of %d messages into a conversation that follows its end (median (min–max))\n",
                stallFlood);
    std::printf("  absorbed in %s ms; longest stall %s ms (goal: none over 50 ms); %d stalls over 50 ms in all\n",
                absorb.text(0).constData(), longest.text(1).constData(), over50);
    std::printf("  read marks sent: %d in all; %lld messages loaded after (history behind the end let go)\n", reads,
                qlonglong(c.engine()->messages().size()));

    Flood big;
    require(flood(*workspace, c, posted, memoryFlood, big),
            "a flood of " + QByteArray::number(memoryFlood) + " was not absorbed");
    const double afterFlood = residentMb("VmRSS"), peak = residentMb("VmHWM");
    // Read back 20 pages from the top of what is loaded, then scroll to the end again.
    c.toTop();
    for (int page = 0; page < 20; ++page) {
        QPushButton *press = c.loadEarlier();
        const qsizetype before = c.engine()->messages().size();
        press->click();
        require(until([&] { return !c.engine()->loadingOlder() && c.engine()->messages().size() > before; }, 20'000),
                "an earlier page did not load after the flood");
        frame(&c.window);
    }
    const qsizetype readBack = c.engine()->messages().size();
    c.toEnd();
    until([] { return false; }, 500);
    frame(&c.window);
    const double afterScroll = residentMb("VmRSS");
    std::printf("a flood of %d messages: absorbed in %.0f ms, longest stall %.1f ms\n", memoryFlood, big.absorbMs,
                big.longestMs);
    std::printf("  resident memory held after it %.1f MB (peak %.1f MB); after reading back to %lld loaded and "
                "scrolling to the end %.1f MB, %lld loaded (goal: at most 150 MB held)\n",
                afterFlood, peak, qlonglong(readBack), afterScroll, qlonglong(c.engine()->messages().size()));
    return 0;
}
