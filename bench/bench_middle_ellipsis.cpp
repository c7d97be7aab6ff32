// Shortening 1,000 file names in the middle with the real font metrics, as file chips do on
// every layout: names of 12 to 60 characters, some with emoji, at widths of 80 to 240 pixels;
// then 100 chips laid out again, as on every layout of a screen. CPU time of this thread.

#include "bench_clock.h"
#include "work/middle_ellipsis.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace ruvo;

namespace {

// On a busy machine steadier than the wall clock.

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList names;
    const QStringList stems{QStringLiteral("quarterly-report-final"), QStringLiteral("annual budget review notes"),
                            QStringLiteral("design_handoff_v"), QStringLiteral("🎉 launch photos "),
                            QStringLiteral("meeting-recording-"), QStringLiteral("x")};
    const QStringList extensions{QStringLiteral(".pdf"), QStringLiteral(".docx"), QString(), QStringLiteral(".jpeg"),
                                 QStringLiteral(".tar.gz"), QStringLiteral(".profile")};
    for (int i = 0; i < 1000; ++i)
        names << stems[i % stems.size()] + QString::number(i * 7919).repeated(1 + i % 4) + extensions[(i / 6) % extensions.size()];

    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF fm(font);
    const TextMeasure measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    // Measuring every candidate (the rule as written) against the search on one layout's widths.
    const auto run = [&](const char *how, const std::function<QString(const QString &, int)> &shorten) {
        for (const int width : {80, 160, 240}) {
            int shortened = 0;
            const qint64 start = cpuNs();
            for (const QString &name : std::as_const(names)) {
                if (shorten(name, width) != name)
                    ++shortened;
            }
            const double ms = (cpuNs() - start) / 1e6;
            std::printf("middleEllipsis %-18s 1000 names at %3d px: %7.2f ms cpu (%6.1f us a name, %d shortened; goal <= 20 us)\n",
                        how, width, ms, ms * 1000 / names.size(), shortened);
        }
    };
    run("measuring each:", [&](const QString &name, int width) { return middleEllipsis(name, width, measure); });
    run("in the font:", [&](const QString &name, int width) { return middleEllipsis(name, width, font); });

    // A screen of 100 chips laid out again (a resize, a new message): the same names at new widths.
    const QStringList chips = names.mid(0, 100);
    for (const QString &name : chips)
        middleEllipsis(name, 120, font);
    const qint64 start = cpuNs();
    int layouts = 0;
    for (int width = 80; width <= 240; width += 8, ++layouts)
        for (const QString &name : chips)
            middleEllipsis(name, width, font);
    const double ms = (cpuNs() - start) / 1e6 / layouts;
    std::printf("100 chips laid out again: %.3f ms cpu a layout (%.1f us a name; goal <= 20 us)\n", ms, ms * 10);
    return 0;
}
