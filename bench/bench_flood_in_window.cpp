// A flood the view does not follow, in the signed-in window (shell, sidebar, Inbox and the
// conversation, as start-up composes them): bob posts 500,000 messages at 50,000 a second into
// #general while alice has it open
//   inbox  at a mention of hers, opened from the Inbox (the view holds the mention),
//   away   from the sidebar, then read three pages further up,
//   end    from the sidebar at its end, untouched (the view follows the end, or falls behind).
// The test workspace runs in a process of its own, so its memory is not the client's; each case
// runs in a process of its own, so one case's memory is not the next one's.
//
// Prints, for each case, the resident memory held once the flood is taken in (goal: at most
// 150 MB), the peak, the messages loaded and the new-messages button's count; then the way back:
// the view taken to the end of what is loaded five times (End, as often as rows measured on the
// way move the end; what was let go is read again there), then the new-messages button, which
// goes to the latest; and the memory after.
//
// Fails (exit 2, saying which) when a case's path is not taken: the conversation does not open
// where the case says, the view follows where it should not, the flood is not taken in, the
// button's count is not the flood's, nothing is read again at the end of what is loaded, the
// button does not reach the flood's last message, or a loaded message is missing, repeated or
// out of order.
//
// Usage: bench_flood_in_window [count] [per second] [cases...]   (default 500000 50000 inbox away end)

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
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <malloc.h>

using namespace ruvo;
using ruvo::bench::pressKey;
using ruvo::bench::settleFor;
using ruvo::bench::StallMeter;

namespace {

constexpr int kHistory = 200;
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

int runCase(const QString &which, int count, int perSecond, int argc, char **argv)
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
            if (asked.elapsed() > 200) {
                posted = workspace->posted();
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
    const double floodSeconds = clock.wallMs() / 1000;
    settleFor(1000);
    for (int i = 0; i < 3; ++i)
        w.frame();
    const double held = ::bench::residentMb("VmRSS"), peak = ::bench::residentMb("VmHWM");
    const struct mallinfo2 heap = mallinfo2();
    const int unseen = engine->unseen() - unseenBefore;
    std::printf("%-6s %d messages at %d a second (taken in after %.1f s, longest stall %.0f ms)\n", qPrintable(which),
                count, perSecond, floodSeconds, stalls.longestMs());
    std::printf("       resident memory held after it %.1f MB (peak %.1f MB, %.1f MB before the flood; goal: at "
                "most 150 MB held); the allocator's main heap: %.1f MB in use, %.1f MB free but kept\n",
                held, peak, before, double(heap.uordblks) / 1048576, double(heap.fordblks) / 1048576);
    std::printf("       %lld loaded (at most %lld during the flood), newest flood message %s, ends before the latest: "
                "%s; new-messages button counts %d\n",
                qlonglong(engine->messages().size()), qlonglong(loadedMost),
                newestFlood(engine->messages()).constData(), engine->hasNewer() ? "yes" : "no", unseen);
    std::fflush(stdout);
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
    if (argc > 2 && QByteArray(argv[1]) == "--case")
        return runCase(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt(), argc,
                       argv);
    const QByteArray count = argc > 1 ? QByteArray(argv[1]) : QByteArray("500000");
    const QByteArray rate = argc > 2 ? QByteArray(argv[2]) : QByteArray("50000");
    QList<QByteArray> cases;
    for (int i = 3; i < argc; ++i)
        cases.append(argv[i]);
    if (cases.isEmpty())
        cases = {"inbox", "away", "end"};
    int failed = 0;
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
    return failed ? 2 : 0;
}
