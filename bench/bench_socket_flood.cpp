// A flood of realtime frames no screen shows, into an open conversation. The test workspace runs
// in a process of its own and sends them to the conversation's socket as fast as the client reads
// them, for 30 s (or the seconds given), then posts a message. Two cases: tiny frames
// ({"type":"z"}, 12 bytes) and 535-byte frames.
//
// For each case: the resident memory before the flood, during it (sampled every 250 ms: median
// with min–max, and the most), and held once the message posted after it is shown; the frames
// sent, which on one connection are all taken; the reconnects (goal: at most 150 MB, none); and
// the longest stall of the window meanwhile (the largest gap between ticks of a 5 ms timer).
// Fails when the message after the flood is never shown.

#include "conversation_bench.h"

#include <QApplication>
#include <QTimer>

using namespace bench;

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 30;
    std::unique_ptr<WorkspaceProcess> workspace = WorkspaceProcess::start(50);
    require(bool(workspace), "the test workspace did not start");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ConversationScreen c(*workspace, QSize(1000, 700));
    require(c.opened(), "the conversation did not open");

    for (const int bytes : {12, 535}) {
        const int opensBefore = workspace->socketsOpened();
        const int sentBefore = workspace->framesSent();
        const double before = residentMb();
        Samples during;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] { during.add(residentMb()); });
        sample.start(250);
        QElapsedTimer ticks;
        qint64 lastTick = 0, longest = 0;
        QTimer meter;
        meter.setTimerType(Qt::PreciseTimer);
        QObject::connect(&meter, &QTimer::timeout, [&] {
            const qint64 now = ticks.nsecsElapsed();
            longest = std::max(longest, now - lastTick - 5'000'000);
            lastTick = now;
        });
        ticks.start();
        meter.start(5);
        const QString then = QStringLiteral("the flood of %1-byte frames is over").arg(bytes);
        QElapsedTimer clock;
        clock.start();
        workspace->frames(seconds, bytes, then);
        const bool shown = until(
            [&] {
                const QList<Message> &list = c.screen->list()->input().messages;
                return !list.isEmpty() && list.last().body() == then;
            },
            (seconds + 300) * 1000);
        sample.stop();
        meter.stop();
        require(shown,
                "the message posted after the flood of " + QByteArray::number(bytes) + "-byte frames was never shown");
        const double caughtUp = clock.elapsed() / 1000.0 - seconds;
        frame(&c.window);
        const double after = residentMb();
        const int sent = workspace->framesSent() - sentBefore;
        const int reconnects = workspace->socketsOpened() - opensBefore;
        require(during.count() > 0, "no memory sample was taken during the flood");
        std::printf("%d s of %d-byte frames into an open conversation\n", seconds, bytes);
        std::printf("  resident memory: %.1f MB before, %s MB during (most %.1f), %.1f MB held after "
                    "(goal: at most 150 MB)\n",
                    before, during.text(1).constData(), during.max(), after);
        std::printf("  %d frames sent (%.0f a second)%s; %d reconnects (goal: none); the message after them "
                    "shown %.1f s after the flood ended; longest stall of the window %.1f ms\n",
                    sent, sent / double(seconds), reconnects == 0 ? ", every one taken" : "", reconnects, caughtUp,
                    longest / 1e6);
    }
    return 0;
}
