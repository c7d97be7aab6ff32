// Prints how long the conversation lists take to filter and order 200, 2,000 and 10,000
// conversations: the sidebar's build (plain, filtered, and held with frozen orders) and the phone
// chats list's build, as the median of repeated runs. The goal is 2,000 in under 5 ms.

#include "lists/list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ruvo;

namespace {

// Mixed case, accents and a space within one entry vary the text. "Room" (ignoring case) and
// "growth" contain the "ro" that the filtered run looks for.
const char *const kWords[] = {"design",  "Ärger",  "ops",    "Room",  "Łódź team", "support", "Zoë",    "release",
                              "backend", "Straße", "growth", "infra", "café",      "sales",   "mobile", "research"};

QList<Channel> workspace(int n)
{
    // The fixed seed repeats the same draws on each call, so runs are comparable and the 200 list
    // equals the first 200 entries of the 2,000 list.
    QRandomGenerator rng(42);
    QList<Channel> all;
    all.reserve(n);
    for (int i = 0; i < n; ++i) {
        Channel::Data d;
        d.id = QStringLiteral("id-%1").arg(i);
        const QString word = QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
        // One draw from 0 to 99 settles the type: 0-2 is a DM with a guest, 3-34 a DM with a
        // human, 35-99 a named channel.
        const int kind = rng.bounded(100);
        if (kind < 35) {
            User::Data u;
            u.id = QStringLiteral("u-%1").arg(i);
            u.username = QStringLiteral("%1.%2").arg(word.toLower()).arg(i);
            u.displayName = QStringLiteral("%1 %2").arg(word).arg(rng.bounded(1000));
            u.kind = kind < 3 ? QStringLiteral("guest") : QStringLiteral("human");
            d.isDm = true;
            d.peer = User(u);
        } else {
            d.name = QStringLiteral("%1 %2").arg(word).arg(rng.bounded(500));
        }
        // About one in five keeps the default lastMessageAt. The others fall within 1,000 seconds
        // of each other, as the offset is in microseconds.
        if (rng.bounded(10) < 8)
            d.lastMessageAt = Timestamp::fromUs(1'700'000'000'000'000 + qint64(rng.bounded(1'000'000'000)));
        d.unread = rng.bounded(10) < 2 ? rng.bounded(200) : 0;
        all.append(Channel(d));
    }
    return all;
}

template <typename F>
double medianMs(F run, int rounds)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // Needs at least one round. With an odd count this is the true middle: 41 rounds give index
    // 20, 15 give index 7.
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%-8s %12s %12s %12s %12s\n", "count", "sidebar ms", "filtered ms", "held ms", "chats ms");
    for (const int n : {200, 2000, 10000}) {
        const QList<Channel> all = workspace(n);
        const int rounds = n >= 10000 ? 15 : 41;
        ListInput input;
        // Only the address is stored, and the copy in `filtered` shares it, so `all` must outlive
        // both inputs.
        input.channels = &all;
        input.onlineUserIds = {QStringLiteral("u-1"), QStringLiteral("u-2")};

        const double plain = medianMs(
            [&] {
                // A new state each round keeps earlier builds from influencing the timing;
                // constructing it is timed too.
                SidebarListState state;
                buildSidebarEntries(input, state, false);
            },
            rounds);

        ListInput filtered = input;
        filtered.filterText = QStringLiteral("  ro ");
        const double filteredMs = medianMs(
            [&] {
                SidebarListState state;
                buildSidebarEntries(filtered, state, false);
            },
            rounds);

        SidebarListState held;
        // This untimed build comes before hold(), so the state has been through a build when it is
        // held. All timed rounds then reuse it.
        buildSidebarEntries(input, held, false);
        held.hold(true, std::nullopt);
        const double heldMs = medianMs([&] { buildSidebarEntries(input, held, false); }, rounds);

        const double chats = medianMs(
            [&] {
                ChatsListState state;
                buildChatsEntries(input, state);
            },
            rounds);
        std::printf("%-8d %12.3f %12.3f %12.3f %12.3f\n", n, plain, filteredMs, heldMs, chats);
    }
    std::printf("goal: the sidebar with 2,000 conversations in <= 5 ms, growing no faster than the sort\n");
    return 0;
}
