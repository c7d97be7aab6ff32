// Reading a long conversation back through its screen: "Load earlier messages" pressed again and
// again over 10,000 messages, 50 at a time, the view staying at the top of what is loaded. Prints
// the UI thread's CPU per page (the answer taken in, the list spliced, the frame laid out and
// painted) with about 500 and about 9,500 loaded, median with min–max of ten pages each, and
// their ratio (goal: within 1.5×). Fails when a press does not add a page of 50.

#include "conversation_bench.h"

#include <QApplication>

using namespace bench;

int main(int argc, char **argv)
{
    constexpr int kTotal = 10'100;
    std::unique_ptr<WorkspaceProcess> workspace = WorkspaceProcess::start(kTotal);
    require(bool(workspace), "the test workspace did not start");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ConversationScreen c(*workspace, QSize(900, 700));
    require(c.opened(), "the conversation did not open");
    frame(&c.window);
    // A person scrolls to the top, where the control is.
    c.toTop();

    Samples near500, near9500, entries500, entries9500;
    while (c.engine()->messages().size() < 10'000) {
        const int before = int(c.engine()->messages().size());
        QPushButton *press = c.loadEarlier();
        const qint64 madeBefore = c.screen->list()->entriesMade();
        const qint64 cpu = cpuNs();
        press->click();
        // Taken in: the page is in the list the screen shows.
        const bool taken = until(
            [&] {
                return !c.engine()->loadingOlder()
                       && c.screen->list()->input().messages.size() == c.engine()->messages().size();
            },
            20'000);
        require(taken && c.engine()->messages().size() == before + ConversationEngine::kPageSize,
                "a press with " + QByteArray::number(before) + " loaded left "
                    + QByteArray::number(c.engine()->messages().size()) + " loaded (a page is "
                    + QByteArray::number(ConversationEngine::kPageSize) + ")");
        frame(&c.window);
        const double ms = (cpuNs() - cpu) / 1e6;
        const double made = double(c.screen->list()->entriesMade() - madeBefore);
        if (before >= 500 && before < 1000) {
            near500.add(ms);
            entries500.add(made);
        } else if (before >= 9500 && before < 10'000) {
            near9500.add(ms);
            entries9500.add(made);
        }
        if (c.screen->list()->nearEnd())
            break;
    }
    require(near500.count() >= 10 && near9500.count() >= 10,
            "the view left the top; " + QByteArray::number(near500.count()) + " pages measured at 500 and "
                + QByteArray::number(near9500.count()) + " at 9,500");
    const Samples &a = near500, &b = near9500;
    std::printf("a page of 50 read back through the conversation screen (UI-thread CPU, median (min–max) of 10)\n");
    std::printf("  with   500 loaded: %s ms, %s entries made\n", a.text().constData(), entries500.text(0).constData());
    std::printf("  with 9,500 loaded: %s ms, %s entries made\n", b.text().constData(), entries9500.text(0).constData());
    std::printf("  9,500 / 500: %.2f× (goal: within 1.5×)\n", b.median() / a.median());
    return 0;
}
