// The calendar's week with 300 meetings from the test workspace, in a window as a person sees it:
// the 15 s beat of the meeting clock and the frame after it (only what the beat made dirty is
// painted, as a window repaints), a store change (one meeting renamed) and its frame, and the
// whole page painted once (a first frame, a resize). UI-thread CPU time, the median with min–max.
// Fails when the week showed no blocks, the beats did not reach the page or a change was not shown.

#include "bench_clock.h"
#include "bench_figures.h"
#include "bench_host.h"
#include "bench_workspace.h"
#include "meetings/meeting_clock.h"
#include "meetings/meeting_layout.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/calendar_page.h"
#include "platform/services.h"
#include "server/api.h"
#include "server/meeting.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kMeetings = 300;
constexpr int kBeats = 40;
constexpr int kChanges = 20;
constexpr int kPaints = 10;

// Wednesday of this week at 10:00 local time, on a 15 s mark: meetings start and end around it.
qint64 benchNowUs()
{
    const QDate today = QDate::currentDate();
    const QDate wednesday = today.addDays(3 - today.dayOfWeek());
    return QDateTime(wednesday, QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// Paints what is dirty, as the window's next frame does.
void frame(QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeTime time(benchNowUs());
    const Timestamp monday = weekStart(time.now());

    QString alice;
    QList<Channel> channels;
    ServedWorkspace server([&](testing::Workspace &ws) {
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        QStringList ids;
        for (int c = 0; c < 12; ++c) {
            ids << ws.addChannel(QStringLiteral("team-%1").arg(c), {alice}, false, alice);
            Channel::Data d;
            d.id = ids.last();
            d.name = QStringLiteral("team-%1").arg(c);
            channels << Channel(d);
        }
        QRandomGenerator rng(11);
        auto &meetings = ws.get<testing::MeetingsDomain>();
        for (int i = 0; i < kMeetings; ++i) {
            const qint64 day = rng.bounded(7);
            const qint64 minute = 7 * 60 + rng.bounded(12 * 4) * 15;
            const qint64 start = addLocalDays(monday, day).us + minute * 60'000'000LL;
            meetings.create(alice, ids[i % ids.size()], QStringLiteral("Meeting number %1 about the roadmap").arg(i),
                            Timestamp::fromUs(start).toIso8601(), QList<qint64>{15, 30, 45, 60, 90}.at(rng.bounded(5)));
        }
    });
    json::Object me;
    server.edit([&](testing::Workspace &ws) { me = ws.user(alice); });
    RuvoApi api(server.origin(), Timers::system());
    api.setToken(server.sessionOf(alice));
    api.setMe(User::fromJson(me));
    auto store = std::make_shared<MeetingStore>(api, time);

    BenchWindow window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new CalendarPage({store, channels, Services{&time, &time}}, &window);
    layout->addWidget(page);
    window.resize(1280, 900);
    window.show();
    require(until([&] { return !page->loading(); }, 60'000) && !page->loadFailed(), "the week's meetings did not load");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    frame(window);
    const QList<CalendarEntry *> blocks = page->findChildren<CalendarEntry *>(QRegularExpression("^calendar-block-"));
    require(blocks.size() >= kMeetings / 2, "the week grid showed " + QByteArray::number(blocks.size()) + " blocks");
    QWidget *nowLine = page->findChild<QWidget *>(QStringLiteral("calendar-now-line"));
    require(nowLine && nowLine->isVisible(), "the week shows no now line");

    auto *clock = page->findChild<MeetingClock *>();
    require(clock && clock->running(), "the page's meeting clock is not running");
    int beats = 0;
    QObject::connect(clock, &MeetingClock::beat, [&] { ++beats; });
    // The first beat comes at the next 15 s mark; the figures start from there.
    time.advance(Millis(MeetingClock::untilNextMark(time.nowUs() / 1000)));
    frame(window);
    beats = 0;

    std::printf("calendar week, %d meetings in %lld blocks, 1280x900 (UI-thread CPU, median (min–max))\n", kMeetings,
                qlonglong(blocks.size()));
    const int lineTop = nowLine->y();
    Samples beat;
    for (int i = 0; i < kBeats; ++i) {
        const qint64 cpu = cpuNs();
        time.advance(Millis(MeetingClock::kBeatMs));
        frame(window);
        beat.add((cpuNs() - cpu) / 1e6);
    }
    require(beats == kBeats, "the beats did not reach the page (" + QByteArray::number(beats) + " of "
                                 + QByteArray::number(kBeats) + ")");
    require(nowLine->y() > lineTop, "the now line did not follow the beats");
    std::printf("  a 15 s beat and its frame:               %s ms, worst %.3f (goal <= 16 ms)\n",
                beat.text(3).constData(), beat.max());

    // One meeting renamed in the store, as a "meeting_updated" brings it.
    const MeetingList shown = store->inRange(monday, addLocalDays(monday, 7));
    Samples change;
    for (int i = 0; i < kChanges; ++i) {
        const MeetingPtr m = shown.at(i * 7 % shown.size());
        Meeting::Data d = m->data();
        d.title = QStringLiteral("Renamed %1").arg(i);
        d.versionTime = Timestamp::fromUs(d.versionTime.us + 1);
        const qint64 cpu = cpuNs();
        store->apply(std::make_shared<const Meeting>(std::move(d)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        frame(window);
        change.add((cpuNs() - cpu) / 1e6);
        auto *block = page->findChild<CalendarEntry *>(QStringLiteral("calendar-block-") + m->id());
        require(block && block->meeting()->title() == QStringLiteral("Renamed %1").arg(i),
                "a renamed meeting's block did not follow");
    }
    std::printf("  a store change (one meeting renamed):    %s ms\n", change.text(3).constData());

    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    Samples whole;
    for (int i = 0; i < kPaints; ++i) {
        const qint64 cpu = cpuNs();
        window.render(&target);
        whole.add((cpuNs() - cpu) / 1e6);
    }
    std::printf("  the whole page painted:                  %s ms\n", whole.text(3).constData());
    return 0;
}
