// Lays out 10,000 typical message bodies (markdown, links, mentions, emoji) at one width, as a
// conversation's rows do: the fonts set up as the application does at start (found off the UI
// thread, then the UI thread's own engines for them a font at a time),
// a first pass with cold word caches right after start, the same bodies again into new memory
// (words known: what fresh memory alone costs), a steady pass (words known, memory reused), then
// painting, long lines of refused link starts (the scan stays linear), and long lines that take
// the full text layout laid out a slice at a time as a row lays out a long body (the longest slice
// is what holds the window). Each round is a new
// process, so every round's first pass is a real first; prints the median with min–max of the
// rounds, CPU time of the UI thread, and fails when a pass laid out nothing.
//
// Usage: bench_message_layout [rounds]   (default 5)

#include "bench_clock.h"
#include "bench_figures.h"
#include "kit/ui/message_text_layout.h"

#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextLayout>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

using namespace ruvo;

namespace {

constexpr int kBodies = 10000;
constexpr double kWidth = 480;

// Pages the process touched for the first time so far (each one a fault the kernel serves): what
// a pass into new memory pays for beside the work itself, whatever the machine's load.
double pagesTouched()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

QStringList makeBodies(int count)
{
    const QStringList words{"the",     "build",    "is",       "green",     "again",  "can",    "you",    "review",
                            "my",      "change",   "before",   "lunch",     "thanks", "deploy", "looks",  "good",
                            "to",      "me",       "we",       "should",    "ship",   "it",     "today",  "tomorrow",
                            "meeting", "notes",    "are",      "in",        "doc",    "please", "check",  "this",
                            "ticket",  "customer", "reported", "a",         "crash",  "on",     "start",  "fixed",
                            "by",      "latest",   "release",  "candidate", "Friday", "plan",   "sounds", "great",
                            "👍",       "café",     "naïve"};
    // W is the word, N a number.
    const QStringList decorations{"**W**",
                                  "_W_",
                                  "~W~",
                                  "`W`",
                                  "@alice",
                                  "@bob.smith",
                                  ":tada:",
                                  ":+1:",
                                  "https://ci.example.com/job/N",
                                  "www.example.org/docs/W",
                                  "(see https://x.example/a_(b))",
                                  "mailto:team@example.com?subject=Hi"};
    QRandomGenerator rng(42);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QStringList parts;
        const int n = 6 + int(rng.bounded(24));
        for (int w = 0; w < n; ++w) {
            QString word = words[rng.bounded(words.size())];
            if (rng.bounded(6) == 0)
                word = QString(decorations[rng.bounded(decorations.size())])
                           .replace("W", word)
                           .replace("N", QString::number(rng.bounded(100000)));
            parts << word;
        }
        QString body = parts.join(' ');
        if (rng.bounded(8) == 0)
            body += "\n" + parts.mid(0, 4).join(' ');
        if (rng.bounded(40) == 0)
            body += "\n```\nmake test && ./run --all\n```";
        out << body;
    }
    return out;
}

// The same bodies as plain text in Qt's own QTextLayout (what a label does), in a process of its
// own: what any Qt program pays for a first pass, beside its steady pass.
int runQtRound(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList bodies = makeBodies(kBodies);
    const QFont font = MessageTextStyle::standard().body;
    const auto pass = [&](std::vector<std::unique_ptr<QTextLayout>> &into) {
        into.clear();
        into.reserve(bodies.size());
        const qint64 cpu = cpuNs();
        double height = 0;
        for (const QString &b : bodies) {
            auto &l = into.emplace_back(std::make_unique<QTextLayout>(b, font));
            l->beginLayout();
            for (QTextLine line = l->createLine(); line.isValid(); line = l->createLine()) {
                line.setLineWidth(kWidth);
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            l->endLayout();
        }
        require(height > bodies.size() * 10, "a Qt layout pass laid out nothing");
        return (cpuNs() - cpu) / 1e6;
    };
    warmMessageFonts(MessageTextStyle::standard()).waitForFinished();
    std::vector<std::unique_ptr<QTextLayout>> first, steady;
    const size_t heldBefore = mallinfo2().uordblks;
    std::printf("qt_first %.3f\n", pass(first));
    std::printf("qt_kept_bytes %.3f\n", double(mallinfo2().uordblks - heldBefore) / kBodies);
    first.clear();
    first.shrink_to_fit();
    pass(steady);
    std::printf("qt_steady %.3f\n", pass(steady));
    return 0;
}

// One round: every figure as "name value" lines.
int runRound(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList bodies = makeBodies(kBodies);
    const MessageTextStyle style = MessageTextStyle::standard();
    const std::optional<QString> me = QString("alice");
    const auto figure = [](const char *name, double value) { std::printf("%s %.3f\n", name, value); };
    double pages = 0; // of the last pass
    const auto pass = [&](std::vector<MessageTextLayout> &into) {
        into.clear();
        into.reserve(bodies.size());
        const double pagesBefore = pagesTouched();
        const qint64 cpu = cpuNs();
        for (const QString &b : bodies)
            into.push_back(MessageTextLayout::forBody(b, me, style, kWidth));
        const double ms = (cpuNs() - cpu) / 1e6;
        pages = pagesTouched() - pagesBefore;
        double height = 0;
        for (const MessageTextLayout &l : into)
            height += l.height();
        require(height > bodies.size() * 10, "a layout pass laid out nothing");
        return ms;
    };

    qint64 cpu = cpuNs();
    qsizetype blocks = 0;
    for (const QString &b : bodies)
        blocks += parseMessageBody(b, me).size();
    figure("parse", (cpuNs() - cpu) / 1e6);
    require(blocks >= bodies.size(), "the bodies parsed to nothing");

    // The application finds its message fonts on a pool thread at start; its figure is that
    // thread's wait, not the UI thread's time.
    Stopwatch found;
    warmMessageFonts(style).waitForFinished();
    figure("fonts_found_wall", found.wallMs());
    // Then the UI thread sets up its own engines for them, a font a turn, as the application does.
    double longestStep = 0;
    cpu = cpuNs();
    int steps = 0;
    for (qint64 at = cpuNs(); warmMessageFontEngine(style, steps); at = cpuNs()) {
        longestStep = std::max(longestStep, (cpuNs() - at) / 1e6);
        ++steps;
    }
    figure("ui_engines", (cpuNs() - cpu) / 1e6);
    figure("ui_engines_longest", longestStep);
    require(steps > 0, "no font engine was set up on the UI thread");

    std::vector<MessageTextLayout> first, fresh, steady;
    clearMessageTextCaches();
    const size_t heldBefore = mallinfo2().uordblks;
    figure("first", pass(first));
    figure("first_pages", pages);
    // What the laid-out bodies keep (the word cache's growth included): the memory a first pass
    // touches for the first time.
    figure("kept_bytes", double(mallinfo2().uordblks - heldBefore) / kBodies);
    const size_t heldBeforeFresh = mallinfo2().uordblks;
    figure("fresh_memory", pass(fresh));
    figure("fresh_pages", pages);
    figure("kept_bytes_fresh", double(mallinfo2().uordblks - heldBeforeFresh) / kBodies);
    fresh.clear();
    fresh.shrink_to_fit();
    pass(steady); // into the memory just given back
    figure("steady", pass(steady));
    figure("steady_pages", pages);
    // Words measured anew into memory given back: what the first pass pays for its words alone.
    clearMessageTextCaches();
    figure("new_words", pass(steady));

    QImage canvas(int(kWidth), 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    for (const char *name : {"paint_first", "paint_again"}) {
        cpu = cpuNs();
        for (int i = 0; i < 1000; ++i)
            steady[size_t(i)].paint(p, QPointF(0, 0));
        figure(name, (cpuNs() - cpu) / 1e6);
    }
    p.end();

    // Long lines of refused link starts ("awww." glued again and again): twice the text takes
    // about twice the time.
    for (const int chars : {40'000, 80'000, 160'000}) {
        const QString line = QStringLiteral("awww.").repeated(chars / 5);
        cpu = cpuNs();
        const MessageTextLayout l = MessageTextLayout::forBody(line, me, style, kWidth);
        figure(QByteArray("long_" + QByteArray::number(chars)).constData(), (cpuNs() - cpu) / 1e6);
        require(l.height() > 0, "a long line laid out nothing");
    }

    // Lines of 200,000 characters that take the full text layout, sliced as a row slices a long
    // body: its first characters at once, then a thousand a frame.
    QRandomGenerator rng(11);
    const QStringList rtl{QString::fromUtf8("שלום"), QString::fromUtf8("עולם"), QString::fromUtf8("מה"),
                          QString::fromUtf8("שלומך")};
    const QStringList plain{"the", "build", "is", "green", "**ship**", "`make`", "@alice", "https://x.example/a"};
    for (const char *kind : {"tabs", "rtl", "cjk"}) {
        QString line;
        while (line.size() < 200'000) {
            if (kind == QByteArrayView("tabs"))
                line += plain[rng.bounded(plain.size())] + QLatin1Char('\t');
            else if (kind == QByteArrayView("rtl"))
                line += rtl[rng.bounded(rtl.size())] + QLatin1Char(' ');
            else // a CJK word now and then
                line += (rng.bounded(300) == 0 ? QString::fromUtf8("漢字") : plain[rng.bounded(plain.size())]) + u' ';
        }
        double longest = 0;
        int slices = 1;
        cpu = cpuNs();
        qint64 at = cpu;
        MessageTextLayout l = MessageTextLayout::beginBody(line, me, style, kWidth, 8'000);
        for (longest = (cpuNs() - at) / 1e6; !l.isComplete(); ++slices) {
            at = cpuNs();
            l.advance(1'000);
            longest = std::max(longest, (cpuNs() - at) / 1e6);
        }
        figure(QByteArray(QByteArray("sliced_") + kind).constData(), (cpuNs() - cpu) / 1e6);
        figure(QByteArray(QByteArray("sliced_longest_") + kind).constData(), longest);
        require(slices > 50 && l.lineCount() > 1000, "a long line was not laid out in slices");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--round")
        return runRound(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--qt-round")
        return runQtRound(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 5;
    QMap<QByteArray, Samples> figures;
    Samples ratio, qtRatio;
    const auto runChild = [&](const char *mode) {
        QProcess round;
        round.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        round.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        require(round.waitForFinished(300'000) && round.exitStatus() == QProcess::NormalExit && round.exitCode() == 0,
                "a layout round failed");
        QMap<QByteArray, double> got;
        for (const QByteArray &line : round.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2)
                got[f[0]] = f[1].toDouble();
        }
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            figures[it.key()].add(it.value());
        return got;
    };
    for (int r = 0; r < rounds; ++r) {
        const QMap<QByteArray, double> got = runChild("--round");
        require(got.value("steady") > 0, "a round printed no steady pass");
        ratio.add(got.value("first") / got.value("steady"));
        const QMap<QByteArray, double> qt = runChild("--qt-round");
        require(qt.value("qt_steady") > 0, "a Qt round printed no steady pass");
        qtRatio.add(qt.value("qt_first") / qt.value("qt_steady"));
    }
    const auto line = [&](const char *what, const QByteArray &key, int count = 0) {
        const Samples &s = figures[key];
        std::printf("  %-40s %s ms", what, s.text(1).constData());
        if (count > 0)
            std::printf("  (%.1f us a body)", s.median() * 1000 / count);
        std::printf("\n");
    };
    std::printf("message layout, %d bodies at %.0f px, %d rounds (UI-thread CPU, median (min–max))\n", kBodies, kWidth,
                rounds);
    line("parse only:", "parse", kBodies);
    std::printf("  %-40s %s ms wall, off the UI thread\n",
                "fonts found at start:", figures["fonts_found_wall"].text(1).constData());
    std::printf("  %-40s %s ms, a font a turn (longest %s ms)\n",
                "then the UI thread's font engines:", figures["ui_engines"].text(1).constData(),
                figures["ui_engines_longest"].text(1).constData());
    line("layout, first pass after start:", "first", kBodies);
    line("again into new memory (words known):", "fresh_memory", kBodies);
    line("layout, steady (memory reused):", "steady", kBodies);
    line("words new, memory reused:", "new_words", kBodies);
    std::printf("  %-40s %s bytes a body (words known: %s)\n",
                "memory kept by the laid-out bodies:", figures["kept_bytes"].text(0).constData(),
                figures["kept_bytes_fresh"].text(0).constData());
    std::printf("  %-40s first %s, new memory %s, steady %s\n",
                "pages touched for the first time:", figures["first_pages"].text(0).constData(),
                figures["fresh_pages"].text(0).constData(), figures["steady_pages"].text(0).constData());
    line("paint 1,000, first time:", "paint_first");
    line("paint 1,000, again:", "paint_again");
    line("layout 40,000 chars of link starts:", "long_40000");
    line("layout 80,000 chars:", "long_80000");
    line("layout 160,000 chars:", "long_160000");
    for (const char *kind : {"tabs", "rtl", "cjk"})
        std::printf("  %-40s %s ms, longest slice %s ms\n",
                    qPrintable(QStringLiteral("a 200,000-char line (%1), in slices:").arg(QLatin1String(kind))),
                    figures[QByteArray("sliced_") + kind].text(1).constData(),
                    figures[QByteArray("sliced_longest_") + kind].text(1).constData());
    std::printf("goal: %d bodies laid out in under 100 ms (steady): %.1f ms\n", kBodies, figures["steady"].median());
    std::printf("Qt's own QTextLayout, the same bodies as plain text, a process of its own:\n");
    line("  first pass after start:", "qt_first", kBodies);
    line("  steady (memory reused):", "qt_steady", kBodies);
    std::printf("  %-40s %s bytes a body\n", "  memory kept:", figures["qt_kept_bytes"].text(0).constData());
    std::printf("  %-40s %s\n", "  first / steady, round by round:", qtRatio.text(2).constData());
    std::printf("goal: first pass <= 2x steady, round by round: %s\n", ratio.text(2).constData());
    return 0;
}
