// Lays out 10,000 typical message bodies (markdown, links, mentions, emoji) at one width and
// prints the time taken: first with cold word caches, then again with warm ones, then painting.

#include "markdown.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int count = 10000;
    const double width = 480;
    const QStringList bodies = makeBodies(count);
    const MessageTextStyle style = MessageTextStyle::standard();
    const std::optional<QString> me = QString("alice");

    clearMessageTextCaches();
    double totalHeight = 0;
    QElapsedTimer t;
    t.start();
    for (const QString &b : bodies)
        totalHeight += MessageTextLayout::forBody(b, me, style, width).height();
    const double cold = t.nsecsElapsed() / 1e6;

    std::vector<MessageTextLayout> layouts;
    layouts.reserve(count);
    t.restart();
    for (const QString &b : bodies)
        layouts.push_back(MessageTextLayout::forBody(b, me, style, width));
    const double warm = t.nsecsElapsed() / 1e6;

    t.restart();
    qsizetype spans = 0;
    for (const QString &b : bodies)
        spans += parseMessageBody(b, me).size();
    const double parse = t.nsecsElapsed() / 1e6;

    QImage canvas(int(width), 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    t.restart();
    for (int i = 0; i < 1000; ++i)
        layouts[i].paint(p, QPointF(0, 0));
    const double paintFirst = t.nsecsElapsed() / 1e6;
    t.restart();
    for (int i = 0; i < 1000; ++i)
        layouts[i].paint(p, QPointF(0, 0));
    const double paintAgain = t.nsecsElapsed() / 1e6;
    p.end();

    std::printf("message layout, %d bodies at %.0f px (total height %.0f px, %lld blocks)\n", count, width, totalHeight,
                qlonglong(spans));
    std::printf("  parse only:              %8.1f ms\n", parse);
    std::printf("  parse + layout, cold:    %8.1f ms  (%.1f us per body)\n", cold, cold * 1000 / count);
    std::printf("  parse + layout, warm:    %8.1f ms  (%.1f us per body)\n", warm, warm * 1000 / count);
    std::printf("  paint 1,000, first time: %8.1f ms\n", paintFirst);
    std::printf("  paint 1,000, again:      %8.1f ms\n", paintAgain);
    return 0;
}
