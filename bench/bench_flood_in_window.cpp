// A flood the view does not follow, in the signed-in window (shell, sidebar, Inbox and the
// conversation, as start-up composes them): bob posts 500,000 messages at 50,000 a second into
// #general while alice has it open
//   inbox  at a mention of hers, opened from the Inbox (the view holds the mention),
//   away   from the sidebar, then read three pages further up,
//   end    from the sidebar at its end, untouched (the view follows the end, or falls behind).
// The test workspace runs in a process of its own, so its memory is not the client's; each case
// runs in a process of its own, so one case's memory is not the next one's.
//
// Prints, for each case, the rate the workspace reached, the longest stall of the UI thread while
// the flood comes in and how many stalls were over 50 ms (goal: none; judged, never failed on),
// the UI thread's CPU per 1,000 messages, the resident memory held once the flood is taken in
// (goal: at most 150 MB), the peak, the messages loaded and the new-messages button's count; then
// the way back: the view taken to the end of what is loaded five times (End, as often as rows
// measured on the way move the end; what was let go is read again there), then the new-messages
// button, which goes to the latest; and the memory after. The cases run round by round
// (--rounds=N, default 3), and a summary gives each figure as the median with the least and most.
//
// Fails (exit 2, saying which) when a case's path is not taken: the conversation does not open
// where the case says, the view follows where it should not, the flood is not taken in, the
// button's count is not the flood's, nothing is read again at the end of what is loaded, the
// button does not reach the flood's last message, or a loaded message is missing, repeated or
// out of order.
//
// Usage: bench_flood_in_window [--rounds=N] [count] [per second] [cases...]
//        (default 3 rounds of 500000 at 50000 a second: inbox away end)

#include "bench_signed_in.h"
#include "conversation_bench.h"

#include "base/async.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "inbox/ui/needs_you_row_view.h"
#include "kit/ui/virtual_column.h"
#include "shell/shell_navigation.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <array>
#include <cstdio>
#include <malloc.h>

using namespace ruvo;
using ruvo::bench::pressKey;
using ruvo::bench::settleFor;
using ruvo::bench::StallMeter;

namespace {

constexpr int kHistory = 200;
// The window answers within this while the flood comes in.
constexpr double kStallGoalMs = 50;
// The mention stands this many messages before the end of the history, so the window opened at
// it reaches the latest message (the view holds the mention; arrivals go below it).
constexpr int kMentionFromEnd = 10;

// The flood numbers of the loaded messages, in list order; history notes come first.
QList<int> floodNumbers(const QList<Message> &messages)
{
    static const QRegularExpression number(QStringLiteral("^flood message number (\\d+)$"));
    QList<int> out;
    bool floodBegun = false;
    for (const Message &m : messages) {
        const QRegularExpressionMatch match = number.match(m.body());
        if (match.hasMatch()) {
            floodBegun = true;
            out.append(match.captured(1).toInt());
        } else {
            require(!floodBegun, "a history message stands among the flood's messages");
        }
    }
    return out;
}

// Nothing missing, repeated or out of order among what is loaded.
void requireInOrder(const QList<Message> &messages, const char *when)
{
    const QList<int> n = floodNumbers(messages);
    for (qsizetype i = 1; i < n.size(); ++i)
        require(n[i] == n[i - 1] + 1, QByteArray("flood message ") + QByteArray::number(n[i - 1]) + " is followed by "
                                          + QByteArray::number(n[i]) + " " + when);
}

QByteArray newestFlood(const QList<Message> &messages)
{
    const QList<int> n = floodNumbers(messages);
    return n.isEmpty() ? QByteArray("none") : QByteArray::number(n.last());
}

ChatScaffold *openedConversation(SignedInWindow &w, const QString &channelId)
{
    ChatScaffold *s = nullptr;
    const bool ready = until(
        [&] {
            s = w.shownConversation();
            // Subscribed and caught up, so the flood comes by the socket.
            return s && s->args().channel.id() == channelId && s->engine()->historyReady()
                   && s->engine()->caughtUpLive();
        },
        30'000);
    require(ready, "the conversation did not open");
    return s;
}

int runCase(const QString &which, int count, int perSecond, const QString &figuresPath, int argc, char **argv)
{
    const bool inbox = which == QLatin1String("inbox");
    std::unique_ptr<::bench::WorkspaceProcess> workspace =
        ::bench::WorkspaceProcess::start(kHistory, inbox ? kHistory - 1 - kMentionFromEnd : -1);
    require(bool(workspace), "the test workspace did not start");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SignedInWindow w(workspace->origin, workspace->token, workspace->me, QSize(1440, 900));
    w.pushShell();
    const QString general = json::str(workspace->channel.at("id").get_string());
    require(until([&] { return w.shell->state()->draftsReady() && w.shell->state()->channelById(general); }, 30'000),
            "the signed-in window did not load its channels");
    w.window.activateWindow();
    settleFor(500);

    ChatScaffold *s = nullptr;
    if (inbox) {
        NeedsYouRowView *row = nullptr;
        require(until(
                    [&] {
                        for (NeedsYouRowView *r : w.shell->findChildren<NeedsYouRowView *>())
                            if (r->isVisible())
                                row = r;
                        return row != nullptr;
                    },
                    30'000),
                "the Inbox shows no mention");
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        s = openedConversation(w, general);
        require(s->engine()->inboxAnchor() == std::optional(workspace->mention) && !s->engine()->hasNewer()
                    && s->engine()->pinAnchored(),
                "the mention did not open held in a window that reaches the latest message");
    } else {
        detach(w.shell->navigation()->openConversation(*w.shell->state()->channelById(general)));
        s = openedConversation(w, general);
    }
    ConversationEngine *engine = s->engine();
    VirtualColumn *column = s->list()->column();
    for (int i = 0; i < 3; ++i)
        w.frame();
    if (which == QLatin1String("away")) {
        for (int i = 0; i < 3; ++i) {
            pressKey(column, Qt::Key_PageUp);
            w.frame();
        }
        require(!s->list()->nearEnd(), "the view did not leave the end");
    } else if (which == QLatin1String("end")) {
        require(s->list()->nearEnd(), "the view is not at the end");
    }
    settleFor(300);
    const double before = ::bench::residentMb("VmRSS");

    // The flood, posted by the workspace at its rate; taken in once the window has handled every
    // message: each counted new, or the view at the flood's last.
    const QString lastBody = QStringLiteral("flood message number %1").arg(count - 1);
    const int unseenBefore = engine->unseen();
    StallMeter stalls;
    Stopwatch clock;
    stalls.start();
    workspace->post(count, perSecond);
    const auto shownLast = [&] {
        return !engine->messages().isEmpty() && engine->messages().last().body() == lastBody;
    };
    int posted = 0;
    qsizetype loadedMost = 0;
    QElapsedTimer asked;
    asked.start();
    qint64 quietSince = -1;
    int unseenSeen = -1;
    const bool takenIn = until(
        [&] {
            loadedMost = std::max(loadedMost, engine->messages().size());
            // Asked without waiting: the busy workspace answers late, and that wait is not the
            // window's.
            if (const std::optional<int> answer = workspace->postedAnswer())
                posted = *answer;
            if (asked.elapsed() > 200 && posted < count) {
                workspace->askPosted();
                asked.restart();
            }
            if (posted < count)
                return false;
            if (engine->unseen() - unseenBefore == count || shownLast())
                return true;
            // Partly followed, then fallen behind: taken in once nothing has moved for 2 s.
            if (engine->socketItemsWaiting() > 0 || engine->unseen() != unseenSeen) {
                unseenSeen = engine->unseen();
                quietSince = clock.wallMs();
                return false;
            }
            return clock.wallMs() - quietSince > 2000;
        },
        1'800'000);
    stalls.stop();
    require(takenIn, "the flood was not taken in");
    const double floodSeconds = clock.wallMs() / 1000, uiCpuMs = clock.cpuMs();
    const double postingMs = workspace->postingMs();
    settleFor(1000);
    for (int i = 0; i < 3; ++i)
        w.frame();
    const double held = ::bench::residentMb("VmRSS"), peak = ::bench::residentMb("VmHWM");
    const struct mallinfo2 heap = mallinfo2();
    const int unseen = engine->unseen() - unseenBefore;
    const int over = stalls.stallsOver(kStallGoalMs);
    std::printf("%-6s %d messages asked at %d a second; the workspace posted them at %.0f a second (in %.1f s); "
                "taken in after %.1f s\n",
                qPrintable(which), count, perSecond, postingMs > 0 ? count / (postingMs / 1000) : 0.0, postingMs / 1000,
                floodSeconds);
    std::printf("       longest stall %.0f ms, %d over %.0f ms (goal: none): %s; the most UI-thread CPU between two "
                "5 ms ticks %.0f ms (the steadier figure on a busy machine); UI-thread CPU %.1f ms per 1,000 "
                "messages\n",
                stalls.longestMs(), over, kStallGoalMs, over == 0 ? "met" : "NOT MET", stalls.longestCpuMs(),
                uiCpuMs * 1000 / count);
    std::printf("       resident memory held after it %.1f MB (peak %.1f MB, %.1f MB before the flood; goal: at "
                "most 150 MB held); the allocator's main heap: %.1f MB in use, %.1f MB free but kept\n",
                held, peak, before, double(heap.uordblks) / 1048576, double(heap.fordblks) / 1048576);
    std::printf("       %lld loaded (at most %lld during the flood), newest flood message %s, ends before the latest: "
                "%s; new-messages button counts %d\n",
                qlonglong(engine->messages().size()), qlonglong(loadedMost),
                newestFlood(engine->messages()).constData(), engine->hasNewer() ? "yes" : "no", unseen);
    std::fflush(stdout);
    // For the summary: longest stall, stalls over the goal, UI CPU per 1,000, the rate reached,
    // the memory held.
    QFile figures(figuresPath);
    if (figures.open(QIODevice::Append)) {
        figures.write(which.toUtf8() + ' ' + QByteArray::number(stalls.longestMs()) + ' ' + QByteArray::number(over)
                      + ' ' + QByteArray::number(stalls.longestCpuMs()) + ' '
                      + QByteArray::number(uiCpuMs * 1000 / count) + ' '
                      + QByteArray::number(postingMs > 0 ? count / (postingMs / 1000) : 0.0) + ' '
                      + QByteArray::number(held) + '\n');
        figures.close();
    }
    requireInOrder(engine->messages(), "after the flood");
    if (which != QLatin1String("end"))
        require(unseen == count, "the new-messages button does not count the flood");

    // The way back. At the end of what is loaded, what was let go is read again, in order.
    if (engine->hasNewer()) {
        const int counted = engine->unseen();
        QByteArray newest = newestFlood(engine->messages());
        int readAgain = 0;
        for (int i = 0; i < 5; ++i) {
            // Right to the end, again while rows measured on the way move it.
            for (int p = 0; p < 20 && column->offset() < column->maxExtent(); ++p) {
                pressKey(column, Qt::Key_End);
                w.frame();
            }
            require(until([&] { return engine->historyReadsInFlight() == 0 && !engine->reloading(); }, 30'000),
                    "a read at the end of what is loaded did not end");
            settleFor(100); // the screen takes the change on the next turn
            w.frame();
            requireInOrder(engine->messages(), "after a read at the end of what is loaded");
            const QByteArray now = newestFlood(engine->messages());
            readAgain += now != newest;
            newest = now;
        }
        require(readAgain == 5,
                "the end of what is loaded read nothing again " + QByteArray::number(5 - readAgain) + " times of 5");
        require(engine->unseen() == counted, "the new-messages button lost its count on the way");
        std::printf("       taken to the end of what is loaded 5 times: %d reads again, newest flood message "
                    "%s, %lld loaded, the button still counts %d\n",
                    readAgain, newest.constData(), qlonglong(engine->messages().size()), engine->unseen());
    }
    auto *button = s->findChild<QPushButton *>(QStringLiteral("new-messages"));
    if (button && button->isVisible()) {
        button->click();
        require(until([&] { return shownLast() && !engine->hasNewer() && engine->unseen() == 0; }, 60'000),
                "the new-messages button did not bring the flood's last message");
        until([&] { return engine->historyReadsInFlight() == 0 && !engine->reloading(); }, 30'000);
        for (int i = 0; i < 3; ++i)
            w.frame();
        settleFor(1000);
    } else {
        require(shownLast(), "the flood's last message is neither shown nor counted new");
    }
    requireInOrder(engine->messages(), "at the latest");
    std::printf("       at the latest: %lld loaded, resident memory %.1f MB\n", qlonglong(engine->messages().size()),
                ::bench::residentMb("VmRSS"));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 5 && QByteArray(argv[1]) == "--case")
        return runCase(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt(),
                       QString::fromLocal8Bit(argv[5]), argc, argv);
    QList<QByteArray> words, cases;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--rounds="))
            rounds = std::max(1, a.mid(9).toInt());
        else
            words.append(a);
    }
    const QByteArray count = words.value(0, "500000");
    const QByteArray rate = words.value(1, "50000");
    cases = words.mid(2);
    if (cases.isEmpty())
        cases = {"inbox", "away", "end"};
    QTemporaryFile figuresFile;
    require(figuresFile.open(), "no file for the figures");
    const QByteArray figuresPath = QFile::encodeName(figuresFile.fileName());
    int failed = 0;
    // Round by round, each case in a process of its own.
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray &c : cases) {
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) {
                char caseFlag[] = "--case";
                char *args[] = {argv[0],
                                caseFlag,
                                const_cast<char *>(c.constData()),
                                const_cast<char *>(count.constData()),
                                const_cast<char *>(rate.constData()),
                                const_cast<char *>(figuresPath.constData()),
                                nullptr};
                execv("/proc/self/exe", args);
                std::_Exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::printf("%-6s FAILED (see above)\n", c.constData());
                ++failed;
            }
        }
    }
    // The summary: each figure as the median (least–most) of the rounds.
    QHash<QByteArray, std::array<Samples, 6>> byCase;
    QFile read(figuresFile.fileName());
    if (read.open(QIODevice::ReadOnly))
        for (const QByteArray &line : read.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 7)
                continue;
            for (int i = 0; i < 6; ++i)
                byCase[f[0]][size_t(i)].add(f[qsizetype(i) + 1].toDouble());
        }
    std::printf("\nsummary, %d round(s) of %s messages asked at %s a second; median (least\u2013most):\n", rounds,
                count.constData(), rate.constData());
    for (const QByteArray &c : cases) {
        const auto found = byCase.constFind(c);
        if (found == byCase.constEnd())
            continue;
        const std::array<Samples, 6> &f = *found;
        int overTotal = 0;
        for (double v : f[1].values())
            overTotal += int(v);
        const int runsOver =
            int(std::count_if(f[1].values().cbegin(), f[1].values().cend(), [](double v) { return v > 0; }));
        std::printf(
            "  %-6s longest stall %s ms; over %.0f ms in %d of %lld runs (%d stalls in all); most UI-thread CPU "
            "between two ticks %s ms; UI-thread CPU %s ms per 1,000; workspace rate %s a second; held after "
            "%s MB\n",
            c.constData(), f[0].text(0).constData(), kStallGoalMs, runsOver, qlonglong(f[1].count()), overTotal,
            f[2].text(0).constData(), f[3].text(1).constData(), f[4].text(0).constData(), f[5].text(1).constData());
    }
    return failed ? 2 : 0;
}
