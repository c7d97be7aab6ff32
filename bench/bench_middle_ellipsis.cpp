// Shortening file names in the middle in the file chips' label font, as a chip does on every
// layout: 1,000 names of 12 to 60 characters, some with emoji, at 80, 160 and 240 pixels, each
// name new to the chips (as when a list of files comes on screen), and a screen of 100 chips laid
// out again at new widths (a resize). CPU time of this thread per name, the median with min–max of
// the rounds. Fails when an answer differs from measuring every candidate (the rule as written).

#include "bench_clock.h"
#include "bench_figures.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_builder.h"
#include "work/middle_ellipsis.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kNames = 1000;
constexpr int kRounds = 7;

QStringList fileNames()
{
    QStringList names;
    const QStringList stems{QStringLiteral("quarterly-report-final"), QStringLiteral("annual budget review notes"),
                            QStringLiteral("design_handoff_v"),       QStringLiteral("🎉 launch photos "),
                            QStringLiteral("meeting-recording-"),     QStringLiteral("x")};
    const QStringList extensions{QStringLiteral(".pdf"),  QStringLiteral(".docx"),   QString(),
                                 QStringLiteral(".jpeg"), QStringLiteral(".tar.gz"), QStringLiteral(".profile")};
    for (int i = 0; i < kNames; ++i)
        names << stems[i % stems.size()] + QString::number(i * 7919).repeated(1 + i % 4)
                     + extensions[(i / 6) % extensions.size()];
    return names;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The label font of a file chip.
    QFont font = ruvoTheme(RuvoTokens::clearDeskLight())->type.meta.font();
    font.setWeight(QFont::Medium);
    const QFontMetricsF fm(font);
    const TextMeasure measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    const QStringList names = fileNames();
    std::printf("middle ellipsis, %d file names in %s %dpx (CPU time a name, median (min–max) of %d rounds)\n", kNames,
                qPrintable(QFontInfo(font).family()), QFontInfo(font).pixelSize(), kRounds);

    // Each name in turn, a thousand of them: more than the chips keep, so each comes new.
    for (const int width : {80, 160, 240}) {
        Samples perName;
        int shortened = 0;
        for (int round = 0; round < kRounds; ++round) {
            shortened = 0;
            const qint64 cpu = cpuNs();
            for (const QString &name : names)
                shortened += middleEllipsis(name, width, font) != name;
            perName.add((cpuNs() - cpu) / 1e3 / names.size());
        }
        std::printf("  a name new to the chips at %3d px: %s us (%d of %d shortened; goal <= 20 us)\n", width,
                    perName.text().constData(), shortened, kNames);
    }

    // A screen of 100 chips laid out again (a resize): the same names at new widths.
    const QStringList chips = names.mid(0, 100);
    for (const QString &name : chips)
        middleEllipsis(name, 120, font);
    Samples perChip;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 cpu = cpuNs();
        int layouts = 0;
        for (int width = 80; width <= 240; width += 8, ++layouts)
            for (const QString &name : chips)
                middleEllipsis(name, width, font);
        perChip.add((cpuNs() - cpu) / 1e3 / (layouts * chips.size()));
    }
    std::printf("  100 chips laid out again:          %s us a chip\n", perChip.text().constData());

    // The answers are the rule's: every candidate measured.
    Samples rule;
    for (const int width : {12, 40, 80, 120, 160, 240}) {
        const qint64 cpu = cpuNs();
        for (const QString &name : names) {
            const QString measured = middleEllipsis(name, width, measure);
            require(middleEllipsis(name, width, font) == measured, "\"" + name.toUtf8() + "\" at "
                                                                       + QByteArray::number(width)
                                                                       + " px differs from measuring every candidate");
        }
        rule.add((cpuNs() - cpu) / 1e3 / names.size());
    }
    std::printf("  every candidate measured (the rule as written, and the check): %s us a name\n",
                rule.text(0).constData());
    return 0;
}
