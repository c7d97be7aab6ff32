// The call page's tile grid with 25 people whose speaking flags flip 20 times a second: the time
// to bring the tiles in line with a change (layout), to paint the whole grid afterwards, and to
// repaint the window as a frame does (only what the change made dirty), per change.
#include "calls/ui/call_widgets.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "platform/media_room_stand_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ruvo;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int people = 25;
    constexpr int changes = 20 * 30; // 30 s at 20 changes a second

    QList<CallTileData> tiles;
    for (int i = 0; i < people; ++i) {
        CallTileData d;
        d.identity = QStringLiteral("p%1").arg(i);
        d.name = QStringLiteral("Person %1").arg(i);
        d.avatarUsername = d.identity;
        d.micOn = true;
        d.isMe = i == 0;
        if (i % 5 == 0)
            d.video = platform::StandInMediaRooms::remoteTrack(QStringLiteral("cam-%1").arg(i));
        tiles << d;
    }
    CallTileGrid grid;
    grid.resize(1200, grid.heightForWidth(1200));
    grid.setTiles(tiles);
    grid.resize(1200, grid.heightForWidth(1200));
    QImage target(grid.size(), QImage::Format_ARGB32_Premultiplied);
    // The same people in a shown window, repainted the way a frame repaints it.
    CallTileGrid shown;
    shown.setTiles(tiles);
    shown.resize(1200, shown.heightForWidth(1200));
    shown.show();
    QCoreApplication::processEvents();
    // The widget's own update request paints what is dirty; the window's repaints all of it.
    const auto frame = [&shown] {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&shown, &request);
    };
    frame();

    std::vector<double> layoutUs, paintUs, frameUs;
    QRandomGenerator random(7);
    QElapsedTimer clock;
    for (int c = 0; c < changes; ++c) {
        // A few people start or stop speaking at each change.
        for (int k = 0; k < 3; ++k) {
            CallTileData &d = tiles[int(random.bounded(people))];
            d.speaking = !d.speaking;
        }
        clock.start();
        grid.setTiles(tiles);
        layoutUs.push_back(clock.nsecsElapsed() / 1000.0);
        clock.start();
        QPainter p(&target);
        grid.render(&p);
        p.end();
        paintUs.push_back(clock.nsecsElapsed() / 1000.0);
        clock.start();
        shown.setTiles(tiles);
        frame();
        frameUs.push_back(clock.nsecsElapsed() / 1000.0);
    }
    const auto report = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("%-8s per change: mean %8.1f us  median %8.1f us  p95 %8.1f us  max %8.1f us\n", what,
                    sum / double(v.size()), v[v.size() / 2], v[v.size() * 95 / 100], v.back());
    };
    std::printf("call tiles: %d people, %d changes (speaking flags, 20 per second)\n", people, changes);
    report("layout", layoutUs);
    report("paint", paintUs);
    report("frame", frameUs);
    std::printf("goal: a frame after a speaking change <= 4 ms (4000 us)\n");
    return 0;
}
