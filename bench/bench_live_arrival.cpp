// One live message arriving in the open conversation of the signed-in window (shell, sidebar, the
// Inbox tray and the conversation, as start-up composes them): the test workspace, on a thread of
// its own, posts a message from bob, and the UI thread's CPU time is counted from the frame's
// arrival (the posting, which this thread waits out, is not in it). A frame is the window's
// handling of one update request: everything it paints. Taken 20 times each with 50, 500, 5,000
// and 10,000 messages loaded (paged in with "Load earlier messages"), and printed as the median
// with the extremes, each with the messages loaded while it was taken:
//
//   at the end         the view follows the end; the figures are about the message's row:
//     first frame      arrival to the end of the first frame that paints the row;
//     mark frame       each later frame that paints the row while it rises and fades in (none
//                      under reduced motion), counted from the end of the frame before it (the
//                      mark's work between frames is in it), with the part of it the row's paint
//                      took, wherever it was painted, and what else the frame painted besides the
//                      row and the widgets under it, in the list and elsewhere in the window (where
//                      other things change on their own, such as the composer's caret), and in how
//                      many of them the list's scroll bar was painted (it moves while the view
//                      follows the end: the rows move by being scrolled, not painted again);
//     at rest          arrival to the end of the last frame that paints the row;
//     whole second     arrival and the second after it: the read mark, the shell's quiet refresh
//                      500 ms later and the screens it brings up to date.
//                      History far behind the end is let go there, so from the first arrival on
//                      about 500 stay loaded whatever was paged in.
//   away from the end  the view two pages up, where everything loaded stays loaded: the message
//                      is only counted on the new-messages button, so the figure (arrival to the
//                      frame that paints the button's new count) paints no row and is not part
//                      of the goals.
//
// Reduced motion is read from RUVO_REDUCED_MOTION=1, as the application reads it: run once with
// and once without to compare.
//
// Fails (exit 1, with a line saying which) when the conversation does not open, the history does
// not reach the size, the view does not leave the end or come back to it, what is loaded away
// from the end does not hold, a posted message's row or count is never painted, or the mark plays
// under reduced motion or does not play without it.
//
// Usage: bench_live_arrival [runs] [sizes...]   (default 20; 50 500 5000 10000)
// Under `valgrind --tool=callgrind --collect-atstart=no` only the arrival to its first frame is
// collected.

#include "signed_in_bench.h"

#include "kit/ui/virtual_column.h"

#include <QPushButton>
#include <QScrollBar>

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

// What the frames of one arrival did.
struct Watch {
    QPointer<QWidget> screen;
    QPointer<MessageList> list;
    QString messageId; // at the end: the row watched
    QString countText; // away from the end: the button's text that shows the message counted
    bool firstPainted = false;
    qint64 firstEnd = 0;   // CPU time at the end of the first frame that painted it
    qint64 lastRowEnd = 0; // ... of the last frame that painted the row
    struct MarkFrame {
        double ms = 0, rowMs = 0;
        int inList = 0, elsewhere = 0;
        bool bar = false; // the list's scroll bar (it moves while the view follows the end)
    };
    QList<MarkFrame> markFrames;
    double firstRowMs = 0;

    void reset()
    {
        messageId.clear();
        countText.clear();
        firstPainted = false;
        firstEnd = lastRowEnd = 0;
        markFrames.clear();
        firstRowMs = 0;
    }
    bool active() const { return list && (!messageId.isEmpty() || !countText.isEmpty()); }
};

// The application, seeing every frame: an update request of a window, the paints inside it and
// the CPU time each took.
class FrameApp : public QApplication {
public:
    using QApplication::QApplication;
    Watch watch;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && watch.active() && receiver->isWidgetType())
            return paint(static_cast<QWidget *>(receiver), event);
        const bool frame =
            type == QEvent::UpdateRequest && m_frameDepth == 0
            && (receiver->isWindowType() || (receiver->isWidgetType() && static_cast<QWidget *>(receiver)->isWindow()));
        if (!frame || !watch.active())
            return QApplication::notify(receiver, event);
        ++m_frameDepth;
        m_painted.clear();
        const bool arriving = !watch.messageId.isEmpty() && watch.list->arriving(watch.messageId);
        const bool handled = QApplication::notify(receiver, event);
        const qint64 end = cpuNs();
        --m_frameDepth;
        endFrame(end, arriving);
        m_lastFrameEnd = end;
        m_rowNs = 0;
        return handled;
    }

    // A new arrival is watched from here.
    void begin(qint64 cpu)
    {
        m_lastFrameEnd = cpu;
        m_rowNs = 0;
    }

private:
    QWidget *row() const { return watch.messageId.isEmpty() ? nullptr : watch.list->rowFor(watch.messageId); }
    static bool inRow(const QWidget *row, const QWidget *w) { return row && (w == row || row->isAncestorOf(w)); }

    bool paint(QWidget *w, QEvent *event)
    {
        if (m_frameDepth > 0)
            m_painted.append(w);
        // The row's paint with its children's, counted once however they nest, in a frame or
        // outside one (a picture taken of it between frames).
        if (m_inRowPaint || !inRow(row(), w))
            return QApplication::notify(w, event);
        m_inRowPaint = true;
        const qint64 start = cpuNs();
        const bool handled = QApplication::notify(w, event);
        m_rowNs += cpuNs() - start;
        m_inRowPaint = false;
        return handled;
    }

    void endFrame(qint64 end, bool arriving)
    {
        Watch &w = watch;
        if (!w.countText.isEmpty()) {
            for (const QPointer<QWidget> &p : std::as_const(m_painted)) {
                auto *button = qobject_cast<QPushButton *>(p.data());
                if (!w.firstPainted && button && button->objectName() == QLatin1String("new-messages")
                    && w.screen->isAncestorOf(button) && button->text() == w.countText) {
                    w.firstPainted = true;
                    w.firstEnd = end;
                    CALLGRIND_TOGGLE_COLLECT;
                }
            }
            return;
        }
        QWidget *shown = row();
        bool painted = false;
        int inList = 0, elsewhere = 0;
        bool bar = false;
        for (const QPointer<QWidget> &p : std::as_const(m_painted)) {
            if (!p)
                continue;
            if (inRow(shown, p)) {
                painted = true;
            } else if (!(shown && p->isAncestorOf(shown))) {
                // Besides the row and what it stands on.
                if (qobject_cast<QScrollBar *>(p.data()) && w.list->isAncestorOf(p))
                    bar = true;
                else
                    ++(w.list->isAncestorOf(p) ? inList : elsewhere);
            }
        }
        if (!painted)
            return;
        w.lastRowEnd = end;
        if (!w.firstPainted) {
            w.firstPainted = true;
            w.firstEnd = end;
            w.firstRowMs = m_rowNs / 1e6;
            CALLGRIND_TOGGLE_COLLECT;
        } else if (arriving) {
            // Since the frame before: the mark's work between frames is its own.
            w.markFrames.append({(end - m_lastFrameEnd) / 1e6, m_rowNs / 1e6, inList, elsewhere, bar});
        }
    }

    int m_frameDepth = 0;
    QList<QPointer<QWidget>> m_painted;
    bool m_inRowPaint = false;
    qint64 m_rowNs = 0;
    qint64 m_lastFrameEnd = 0;
};

QByteArray range(const Figures &f, int decimals = 2)
{
    if (f.values.isEmpty())
        return "-";
    return QByteArray::number(f.median(), 'f', decimals) + " (" + QByteArray::number(f.min(), 'f', decimals) + "-"
           + QByteArray::number(f.max(), 'f', decimals) + ")";
}

struct Loaded {
    qsizetype least = -1, most = 0;
    void add(qsizetype n)
    {
        least = least < 0 ? n : std::min(least, n);
        most = std::max(most, n);
    }
    QByteArray text() const
    {
        return least == most ? QByteArray::number(most) : QByteArray::number(least) + "-" + QByteArray::number(most);
    }
};

struct AtEnd {
    Figures first, firstRow, mark, markRow, markInList, markElsewhere, rest, second;
    int markBar = 0;
    Loaded loaded;
    void print() const
    {
        std::printf("    %-26s %s\n", "loaded", loaded.text().constData());
        std::printf("    %-26s %s, of which the row's paint %s\n", "first frame", range(first).constData(),
                    range(firstRow).constData());
        if (mark.values.isEmpty()) {
            std::printf("    %-26s none\n", "mark frames");
        } else {
            std::printf("    %-26s %s, of which the row's paint %s (%lld frames)\n", "each mark frame",
                        range(mark).constData(), range(markRow).constData(), qlonglong(mark.values.size()));
            std::printf("    %-26s in the list %s, elsewhere %s; the list's scroll bar in %d frames\n",
                        "  widgets it painted besides", range(markInList, 0).constData(),
                        range(markElsewhere, 0).constData(), markBar);
        }
        std::printf("    %-26s %s\n", "at rest", range(rest).constData());
        std::printf("    %-26s %s\n", "whole second", range(second, 1).constData());
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameApp app(argc, argv);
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
    const bool reduced = w.settings.reducedMotion();
    w.pushShell();
    HomeShell *shell = w.shell;
    if (!until(
            [&] {
                return shell->state()->draftsReady() && shell->state()->channelById(channelOf.value(sizes.first()));
            },
            kWaitMs))
        return fail("the signed-in window did not load its channels");
    w.window.activateWindow();
    settleFor(500);

    Watch &watch = app.watch;
    std::printf("live arrival in the signed-in window, %d runs per size, UI-thread CPU (ms), median (min-max); "
                "arrival mark %s\n",
                runs, reduced ? "off (reduced motion)" : "on");
    QHash<int, double> firstMedians;
    bool onlyRow = true;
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
        MessageList *list = s->list();
        VirtualColumn *column = list->column();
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
        std::printf("%d paged in\n", n);

        // Posts one message from the workspace's thread while this one waits, so that what is
        // counted from here is the client's work from the frame's arrival on.
        const auto post = [&](bool away) {
            watch.reset();
            watch.screen = s;
            watch.list = list;
            if (away) {
                const int count = engine->unseen() + 1;
                watch.countText = QString::number(count)
                                  + (count == 1 ? QStringLiteral(" new message") : QStringLiteral(" new messages"));
            }
            QString id;
            server.run(
                [&] { id = server.workspace().postMessage(channelId, bob, QStringLiteral("live %1").arg(posted++)); });
            if (!away)
                watch.messageId = id;
            CALLGRIND_TOGGLE_COLLECT;
            const qint64 cpu = cpuNs();
            app.begin(cpu);
            return cpu;
        };

        // Away from the end first: what is loaded holds there.
        settleFor(1200); // the read mark and the shell's quiet refresh of the opening
        for (int i = 0; i < 2; ++i) {
            pressKey(column, Qt::Key_PageUp);
            w.frame();
        }
        settleFor(200);
        if (list->nearEnd())
            return fail("the view did not leave the end");
        const qsizetype loadedAway = engine->messages().size();
        Figures away;
        for (int run = 0; run < runs; ++run) {
            const qint64 cpu0 = post(true);
            if (!until([&] { return watch.firstPainted; }, kWaitMs, false))
                return fail("a live message's count was never painted away from the end");
            away.add((watch.firstEnd - cpu0) / 1e6);
            settleFor(1000);
            if (engine->messages().size() != loadedAway + run + 1)
                return fail("what is loaded away from the end did not hold");
        }
        std::printf("  away from the end, %lld loaded: the new-messages button's count painted %s (no row: not "
                    "judged)\n",
                    qlonglong(loadedAway), range(away).constData());

        // Back at the end, as End takes a person there.
        pressKey(column, Qt::Key_End);
        if (!until([&] { return list->nearEnd() && engine->unseen() == 0; }, kWaitMs))
            return fail("the conversation did not come to its end");
        settleFor(1200);
        AtEnd atEnd;
        for (int run = 0; run < runs; ++run) {
            const int played = list->arrivalsPlayed();
            const qint64 cpu0 = post(false);
            if (!until([&] { return watch.firstPainted; }, kWaitMs, false))
                return fail("a live message's row was never painted");
            atEnd.first.add((watch.firstEnd - cpu0) / 1e6);
            atEnd.firstRow.add(watch.firstRowMs);
            atEnd.loaded.add(engine->messages().size());
            if (!until([&] { return !list->arriving(watch.messageId) && !column->isScrolling(); }, kWaitMs, false))
                return fail("the arriving row never came to rest");
            settleFor(50); // the frame that draws it settled
            atEnd.rest.add((watch.lastRowEnd - cpu0) / 1e6);
            settleFor(950);
            atEnd.second.add((cpuNs() - cpu0) / 1e6);
            const bool playedNow = list->arrivalsPlayed() == played + 1;
            if (reduced && (playedNow || !watch.markFrames.isEmpty()))
                return fail("the arrival mark played under reduced motion");
            if (!reduced && (!playedNow || watch.markFrames.isEmpty()))
                return fail("the arrival mark did not play");
            for (const Watch::MarkFrame &f : std::as_const(watch.markFrames)) {
                atEnd.mark.add(f.ms);
                atEnd.markRow.add(f.rowMs);
                atEnd.markInList.add(f.inList);
                atEnd.markElsewhere.add(f.elsewhere);
                atEnd.markBar += f.bar;
                // Elsewhere in the window other things change on their own (the composer's caret).
                onlyRow = onlyRow && f.inList == 0;
            }
        }
        watch.reset();
        std::printf("  at the end:\n");
        atEnd.print();
        firstMedians.insert(n, atEnd.first.median());
        std::fflush(stdout);
    }
    if (firstMedians.contains(50) && firstMedians.contains(5000) && firstMedians.contains(10000)) {
        const double base = firstMedians.value(50);
        const bool small = firstMedians.value(5000) <= 2.0 && firstMedians.value(10000) <= 2.0;
        const bool flat = firstMedians.value(5000) <= 1.5 * base && firstMedians.value(10000) <= 1.5 * base;
        std::printf("goal, first frame of a row at the end: <= 2 ms at 5,000 and 10,000 paged in (%s), within 1.5x of "
                    "50 (%.2fx, %.2fx: %s)\n",
                    small ? "met" : "missed", firstMedians.value(5000) / base, firstMedians.value(10000) / base,
                    flat ? "met" : "missed");
    }
    if (!reduced)
        std::printf(
            "goal, each mark frame paints nothing of the list but the arriving row (and what it stands on): %s\n",
            onlyRow ? "met" : "missed");
    return 0;
}
