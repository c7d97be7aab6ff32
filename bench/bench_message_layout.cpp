// Lays out 10,000 typical message bodies (markdown, links, mentions, emoji) at one width and
// prints the time taken: the fonts found as the application does at start (off the UI thread),
// then a first pass with cold word caches, again with warm ones, then painting.

#include "bench_clock.h"
#include "kit/ui/message_text_layout.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <ctime>

using namespace ruvo;

namespace {

QStringList makeBodies(int count)
{
    const QStringList words{"the", "build", "is", "green", "again", "can", "you", "review", "my", "change", "before",
                            "lunch", "thanks", "deploy", "looks", "good", "to", "me", "we", "should", "ship", "it",
                            "today", "tomorrow", "meeting", "notes", "are", "in", "doc", "please", "check", "this",
                            "ticket", "customer", "reported", "a", "crash", "on", "start", "fixed", "by", "latest",
                            "release", "candidate", "Friday", "plan", "sounds", "great", "👍", "café", "naïve"};
    // W is the word, N a number.
    const QStringList decorations{"**W**", "_W_", "~W~", "`W`", "@alice", "@bob.smith", ":tada:", ":+1:",
                                  "https://ci.example.com/job/N", "www.example.org/docs/W", "(see https://x.example/a_(b))",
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


void report(const char *what, const Stopwatch &t, int count)
{
    std::printf("  %-26s %8.1f ms wall, %8.1f ms cpu", what, t.wallMs(), t.cpuMs());
    if (count > 0)
        std::printf("  (%.1f us cpu per body)", t.cpuMs() * 1000 / count);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = 10000;
    const double width = 480;
    const QStringList bodies = makeBodies(count);
    const MessageTextStyle style = MessageTextStyle::standard();
    const std::optional<QString> me = QString("alice");

    std::printf("message layout, %d bodies at %.0f px\n", count, width);

    Stopwatch t;
    qsizetype blocks = 0;
    for (const QString &b : bodies)
        blocks += parseMessageBody(b, me).size();
    report("parse only:", t, count);

    // The application finds its message fonts on a pool thread at start; its figure is that
    // thread's wait, not the UI thread's time.
    t.restart();
    warmMessageFonts(style).wait();
    std::printf("  %-26s %8.1f ms wall, off the UI thread\n", "fonts found at start:", t.wallMs());

    // First pass: empty word cache and fresh memory, as right after start-up.
    clearMessageTextCaches();
    std::vector<MessageTextLayout> layouts;
    layouts.reserve(count);
    t.restart();
    for (const QString &b : bodies)
        layouts.push_back(MessageTextLayout::forBody(b, me, style, width));
    report("layout, first pass:", t, count);
    const double cold = t.cpuMs();
    double totalHeight = 0;
    for (const MessageTextLayout &l : layouts)
        totalHeight += l.height();

    // Steady state: the words are known and the heap is warm, as in a running client.
    layouts.clear();
    t.restart();
    for (const QString &b : bodies)
        layouts.push_back(MessageTextLayout::forBody(b, me, style, width));
    report("layout, steady:", t, count);
    const double steady = t.cpuMs();

    QImage canvas(int(width), 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    t.restart();
    for (int i = 0; i < 1000; ++i)
        layouts[i].paint(p, QPointF(0, 0));
    report("paint 1,000, first time:", t, 0);
    t.restart();
    for (int i = 0; i < 1000; ++i)
        layouts[i].paint(p, QPointF(0, 0));
    report("paint 1,000, again:", t, 0);
    p.end();
    std::printf("  (%lld blocks, %.0f px of text)\n", qlonglong(blocks), totalHeight);

    // Long lines of refused link starts ("awww." glued again and again): the scan stays linear,
    // so twice the text takes about twice the time.
    for (const int chars : {40'000, 80'000, 160'000}) {
        const QString line = QStringLiteral("awww.").repeated(chars / 5);
        t.restart();
        const qsizetype spans = parseMessageBody(line, me).first().spans.size();
        report(qPrintable(QStringLiteral("parse %1 chars:").arg(chars)), t, 0);
        t.restart();
        const MessageTextLayout l = MessageTextLayout::forBody(line, me, style, width);
        report(qPrintable(QStringLiteral("layout %1 chars:").arg(chars)), t, 0);
        Q_UNUSED(spans);
        Q_UNUSED(l);
    }
    std::printf("goal: %d bodies laid out in under 100 ms (steady, cpu): %.1f ms\n", count, steady);
    std::printf("goal: first pass <= 2x steady (cpu): %.2fx\n", cold / steady);
    return 0;
}
