// The people page of a workspace of 5,000 members, served from a thread of its own: the page
// opened until its rows show, a search edit until the rows follow it, and the 15 s refresh of
// members and presence. UI-thread CPU time, the median with min–max; fails when the page never
// showed its members or the search did not filter them.

#include "bench_clock.h"
#include "bench_figures.h"
#include "bench_host.h"
#include "bench_workspace.h"
#include "base/clock.h"
#include "people/people_roster.h"
#include "people/ui/people_page.h"
#include "server/api.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdio>

using namespace ruvo;

namespace {

// Measures what the people page costs the UI thread when it opens, filters and refreshes. The page
// is rebuilt for each opening, and the last one built stays up for the search edits and then the
// refreshes, so the three parts must run in this order. Its timers run on a fake clock that moves
// only when main advances it, while the API client uses the system's timers. Each timed step ends
// by delivering the pending layout requests, so that work is counted in the step that caused it.
constexpr int kMembers = 5000;
constexpr int kOpens = 7;
constexpr int kEdits = 20;
constexpr int kRefreshes = 9;

const char *kNames[] = {"José", "Zoë", "Ana", "Björn", "Chloé", "Dmitri", "Émile", "Farah", "Günther", "Hana"};

// Counts the entries of the page's shown() list that start with "row:"; other entries are passed
// over. Each match adds 1, as a bool converts to int.
int rowsShown(const PeoplePage &page)
{
    int rows = 0;
    for (const QString &line : page.shown())
        rows += line.startsWith(QLatin1String("row:"));
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString me;
    // The callback must have run by the time the constructor returns, since the id it stores in me
    // is used just below.
    ServedWorkspace server([&](testing::Workspace &ws) {
        me = ws.addUser({.username = QStringLiteral("myself"), .password = QStringLiteral("correct horse battery")});
        // One fewer than kMembers, as "myself" is already a member. 7919 shares no factor with
        // 5,000, so the numbers in the display names are all different and out of order: users 1
        // and 2 get 2919 and 838.
        for (int i = 0; i < kMembers - 1; ++i)
            ws.addUser(
                {.username = QStringLiteral("user%1").arg(i),
                 .displayName = QString::fromUtf8(kNames[i % 10]) + QStringLiteral(" %1").arg((i * 7919) % kMembers)});
    });
    json::Object meJson;
    server.edit([&](testing::Workspace &ws) { meJson = ws.user(me); });
    RuvoApi api(server.origin(), Timers::system());
    api.setToken(server.sessionOf(me));
    api.setMe(User::fromJson(meJson));

    // The page's own timers: its 15 s refresh runs when the benchmark says.
    FakeTime time;
    BenchWindow window;
    window.resize(900, 700);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();

    std::printf("people page, %d members (UI-thread CPU, median (min–max))\n", kMembers);
    Samples open;
    PeoplePage *page = nullptr;
    for (int i = 0; i < kOpens; ++i) {
        // The previous page is destroyed before the clock is read, so tearing it down is not
        // counted as part of opening the next.
        delete page;
        const qint64 cpu = cpuNs();
        page = new PeoplePage(
            {.api = &api, .onOpenConversation = [](const Channel &) {}, .embedded = true, .timers = time}, &window);
        layout->addWidget(page);
        // Loading is tested first, so the rows are not counted on every poll while the answer is
        // still on its way; that counting would add to the CPU time measured.
        require(until([&] { return !page->roster()->loading() && rowsShown(*page) > 0; }, 60'000),
                "the people page never showed its members");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        open.add((cpuNs() - cpu) / 1e6);
    }
    require(page->roster()->shownMembers()->size() == kMembers, "the page did not load every member");
    std::printf("  open until the rows show:        %s ms\n", open.text().constData());

    const int everyone = rowsShown(*page);
    Samples edits;
    int filtered = everyone;
    for (int i = 0; i < kEdits; ++i) {
        const qint64 cpu = cpuNs();
        // Even edits type "jose" and odd ones clear the field, so the text changes every time and
        // the median covers both directions. The 500 names with "José" carry an accent that the
        // search text lacks.
        page->field()->setText(i % 2 ? QString() : QStringLiteral("jose"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        edits.add((cpuNs() - cpu) / 1e6);
        // Counted after the clock is read, with no further wait: the filter has to take effect
        // within setText or the layout pass.
        if (i % 2 == 0)
            filtered = rowsShown(*page);
    }
    require(filtered > 0 && filtered < everyone, "the search did not filter the rows");
    std::printf("  search edit until the rows follow: %s ms\n", edits.text().constData());

    Samples refreshes;
    for (int i = 0; i < kRefreshes; ++i) {
        const qint64 cpu = cpuNs();
        time.advance(PeopleRoster::kRefreshPeriod);
        // Checked straight after the advance, before events are processed. Without it, a refresh
        // that never started would satisfy the wait below at once and be recorded as a very fast
        // one.
        require(page->roster()->loading(), "the 15 s refresh did not start");
        require(until([&] { return !page->roster()->loading(); }, 60'000), "the 15 s refresh never ended");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        refreshes.add((cpuNs() - cpu) / 1e6);
    }
    std::printf("  15 s refresh of members and presence: %s ms\n", refreshes.text().constData());
    delete page;
    return 0;
}
