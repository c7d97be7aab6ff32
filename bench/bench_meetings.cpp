// The calendar's week with 300 meetings: placing a week's meetings (layoutDay for seven days) and
// one whole rebuild of the week grid on a clock beat (store query, placement, blocks and paint).
// Prints figures only.

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "meetings/meeting_layout.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/calendar_page.h"
#include "platform/services.h"
#include "server/api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace ruvo;

namespace {

class Host : public RuvoThemeHost {
public:
    Host() { refreshTheme(); }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskLight()); }
};

QList<MeetingPtr> week(const Timestamp &monday, int count)
{
    QRandomGenerator rng(11);
    QList<MeetingPtr> out;
    for (int i = 0; i < count; ++i) {
        Meeting::Data d;
        d.id = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
        d.channelId = QStringLiteral("c%1").arg(i % 12);
        d.channelName = QStringLiteral("team-%1").arg(i % 12);
        d.title = QStringLiteral("Meeting number %1 about the roadmap").arg(i);
        const qint64 day = rng.bounded(7);
        const qint64 minute = 7 * 60 + rng.bounded(12 * 4) * 15;
        d.start = Timestamp::fromUs(addLocalDays(monday, day).us + minute * 60'000'000LL);
        d.durationMinutes = QList<qint64>{15, 30, 45, 60, 90}.at(rng.bounded(5));
        d.end = Timestamp::fromUs(d.start.us + d.durationMinutes * 60'000'000LL);
        d.versionTime = d.start;
        out << std::make_shared<const Meeting>(std::move(d));
    }
    return out;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeTime time;
    const Timestamp monday = weekStart(time.now());
    const QList<MeetingPtr> meetings = week(monday, 300);

    QList<double> placing;
    int placed = 0;
    for (int round = 0; round < 50; ++round) {
        QElapsedTimer t;
        t.start();
        placed = 0;
        for (int i = 0; i < 7; ++i)
            placed += int(layoutDay(meetings, addLocalDays(monday, i), addLocalDays(monday, i + 1)).size());
        placing << t.nsecsElapsed() / 1e6;
    }
    std::printf("placement of a week, 300 meetings (%d blocks): median %.3f ms\n", placed, median(placing));

    RuvoApi api(QStringLiteral("http://127.0.0.1:9"), Timers::system());
    auto store = std::make_shared<MeetingStore>(api, time);
    store->remember(meetings);
    Host host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    Services services{&time, &time};
    auto *page = new CalendarPage({store, {}, services}, &host);
    layout->addWidget(page);
    host.resize(1280, 900);
    host.show();
    QCoreApplication::processEvents();
    QList<double> beats;
    for (int round = 0; round < 30; ++round) {
        QElapsedTimer t;
        t.start();
        time.advance(std::chrono::seconds(15)); // one beat: the page rebuilds from the store
        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        host.render(&frame);
        beats << t.nsecsElapsed() / 1e6;
    }
    std::printf("week grid rebuild and paint per beat, 300 meetings: median %.3f ms, worst %.3f ms\n", median(beats),
                *std::max_element(beats.begin(), beats.end()));
    return 0;
}
