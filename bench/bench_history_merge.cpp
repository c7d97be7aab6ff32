// Prints how long a quiet reload takes to merge 5,000 loaded messages with a 100-entry change
// log (arrivals, edits, deletions with replies, reactions). Figures only; nothing fails on time.

#include "conversation/history_merge.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ruvo;

namespace {

// The same index gives the same id on every call, which is how the change log names messages
// already in the page. Ids are padded to six digits (7 gives m000007) and times step by 1 ms, so
// both sort in index order.
Message make(int i, const QString &channel, std::optional<QString> parent = std::nullopt)
{
    Message::Data d;
    d.id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
    d.channelId = channel;
    d.body = QStringLiteral("message number %1").arg(i);
    d.createdAt = Timestamp::fromUs(1'700'000'000'000'000 + qint64(i) * 1000, true);
    d.parentId = std::move(parent);
    return Message(std::move(d));
}

} // namespace

int main()
{
    const QString channel = QStringLiteral("c1");
    QList<Message> page;
    // One message in 50 replies to the one before it: 49 answers 48, 99 answers 98.
    for (int i = 0; i < 5000; ++i)
        page.append(make(i, channel, i % 50 == 49 ? std::optional(make(i - 1, channel).id()) : std::nullopt));

    QList<HistoryChange> log;
    for (int k = 0; k < 100; ++k) {
        // Each kind gets 25 entries, and the multipliers spread their targets over the page: k =
        // 97 edits 3589, k = 78 deletes 3198, which is the parent of reply 3199.
        switch (k % 4) {
        case 0:
            // Indexes from 5000 up lie past the page, so these ids are new to it.
            log.append(HistoryChange::accepted(make(5000 + k, channel)));
            break;
        case 1:
            log.append(
                HistoryChange::updated(make(k * 37 % 5000, channel).copyWith({.body = QStringLiteral("edited")})));
            break;
        case 2:
            log.append(HistoryChange::deleted(make(k * 41 % 5000, channel).id()));
            break;
        default:
            log.append(HistoryChange::reaction(make(k * 43 % 5000, channel).id(), QStringLiteral("👍"),
                                               QStringLiteral("bob"), true));
        }
    }

    constexpr int kRuns = 50;
    std::vector<double> ms;
    qsizetype kept = 0;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        const QList<Message> merged = reconcileHistory(page, log, channel);
        // Read before merged goes out of scope, so freeing the result is not timed.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        kept = merged.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "merge 5000 loaded messages + 100 changes (%lld kept): median %.3f ms, best %.3f ms, worst %.3f ms over %d runs\n",
        static_cast<long long>(kept), ms[ms.size() / 2], ms.front(), ms.back(), kRuns);
    return 0;
}
