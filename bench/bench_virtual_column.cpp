// A VirtualColumn over 10,000 message bodies of varied length, each row a widget painting its laid
// out text: prints the time to lay out the first viewport, to scroll through every entry by
// viewport-sized jumps and by wheel steps (layout only, then with painting), and how many row
// widgets the column held at most.

#include "bench_clock.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/virtual_column.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QWheelEvent>
#include <cstdio>
#include <ctime>

using namespace ruvo;

namespace {

// The fixed seed gives the same bodies on every run, so timings of two builds compare the same
// text.
QStringList makeBodies(int count)
{
    const QStringList words{"the",
                            "build",
                            "is",
                            "green",
                            "again",
                            "can",
                            "you",
                            "review",
                            "my",
                            "change",
                            "before",
                            "lunch",
                            "thanks",
                            "deploy",
                            "looks",
                            "good",
                            "to",
                            "me",
                            "we",
                            "should",
                            "ship",
                            "it",
                            "today",
                            "**tomorrow**",
                            "meeting",
                            "notes",
                            "`doc`",
                            "please",
                            "check",
                            "this",
                            "https://ci.example.com/job/42",
                            "@alice",
                            "café",
                            "👍"};
    QRandomGenerator rng(7);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QStringList parts;
        // The inner draw picks the range: about one body in eight gets 3 to 162 words, the others
        // 3 to 32, so row heights vary widely.
        const int n = 3 + int(rng.bounded(rng.bounded(8) == 0 ? 160 : 30));
        for (int w = 0; w < n; ++w)
            parts << words[rng.bounded(words.size())];
        out << parts.join(' ');
    }
    return out;
}

// Reads the stopwatch as it stands, so the caller restarts it before each phase. With steps at 0
// the per-step part is left out, which also avoids dividing by zero.
void report(const char *what, const Stopwatch &t, int steps = 0)
{
    std::printf("  %-34s %8.1f ms wall, %8.1f ms cpu", what, t.wallMs(), t.cpuMs());
    if (steps > 0)
        std::printf("  (%.2f ms cpu per step, %d steps)", t.cpuMs() / steps, steps);
    std::printf("\n");
}

// A message row: its text laid out once per width, painted from that layout.
class MessageRow : public QWidget {
public:
    explicit MessageRow(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Keeps only the pointer, so the string must outlive the row's use of it. The layout is
    // dropped because layoutFor compares widths alone: a row bound to another body at the same
    // width would otherwise still paint the old text.
    void setBody(const QString *body)
    {
        m_body = body;
        m_layout = {};
    }
    bool hasHeightForWidth() const override { return true; }
    // The 16 is the 8 pixels above the text, where paintEvent starts it, and 8 below. A text 40.2
    // high gives 41 + 16 = 57.
    int heightForWidth(int width) const override { return int(std::ceil(layoutFor(width).height())) + 16; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        layoutFor(width()).paint(p, QPointF(24, 8));
    }

private:
    // Holds the layout for one width and is shared by measuring and painting, so painting at the
    // measured width lays out nothing again. The 48 is a 24-pixel margin on each side: a 640-pixel
    // row wraps its text at 592. A body must be set first, as m_body is dereferenced unchecked.
    const MessageTextLayout &layoutFor(int width) const
    {
        if (m_layout.isNull() || int(m_layout.width()) != width - 48)
            m_layout = MessageTextLayout::forBody(*m_body, QString("alice"), MessageTextStyle::standard(), width - 48);
        return m_layout;
    }
    const QString *m_body = nullptr;
    mutable MessageTextLayout m_layout;
};

// Supplies the column with rows and binds them to bodies by index. The list is held by reference
// and rows point into it, so it must outlive them and stay unchanged.
class Messages : public VirtualRows {
public:
    explicit Messages(const QStringList &bodies) : m_bodies(bodies) {}
    QWidget *createRow(int, QWidget *parent) override
    {
        ++created;
        return new MessageRow(parent);
    }
    void bindRow(QWidget *row, int index) override { static_cast<MessageRow *>(row)->setBody(&m_bodies[index]); }
    // A guess from the length alone, without laying out text; the width is ignored. The division
    // is whole: 150 characters give 36 + 2 * 20 = 76, and fewer than 60 give 36.
    int estimateHeight(int index, int) const override { return 36 + int(m_bodies[index].size() / 60) * 20; }
    int created = 0;

private:
    const QStringList &m_bodies;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = 10000;
    const QStringList bodies = makeBodies(count);
    QList<VirtualEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("m%1").arg(i), 0});

    // Declared after the bodies and before the window, so destruction runs window and column
    // first, then these rows, then the strings they point to.
    Messages rows(bodies);
    QWidget window;
    window.resize(640, 800);
    auto *column = new VirtualColumn(&rows, &window);
    column->setGeometry(window.rect());
    window.show();

    std::printf("virtual column, %d message rows in a 640 x 800 view\n", count);
    int most = 0;
    // Called after each step, so the figure is the most widgets held between steps, not within
    // one.
    auto track = [&] { most = std::max(most, column->rowWidgetCount()); };

    Stopwatch t;
    column->setEntries(entries);
    report("first viewport:", t);
    track();

    t.restart();
    int steps = 0;
    // The extent is read anew on each pass, so the loop follows it if it changes while scrolling.
    // It ends at the bottom, where the wheel pass starts.
    while (column->offset() < column->maxExtent()) {
        column->jumpTo(column->offset() + column->viewportHeight());
        track();
        ++steps;
    }
    report("jump through, layout only:", t, steps);

    t.restart();
    column->setEntries(entries); // the same entries again, as a rebuild of the screen does
    report("entries set again:", t);

    // Wheel steps back up, measuring nothing new: the steady cost of a scroll.
    t.restart();
    steps = 0;
    const QPoint at = column->rect().center();
    // The cap ends the loop should the wheel stop moving the offset.
    while (column->offset() > column->minExtent() && steps < 100000) {
        // One notch of 120 upwards, with no pixel delta. sendEvent delivers it before returning,
        // so the loop condition sees the new offset.
        QWheelEvent e(at, column->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(column, &e);
        track();
        ++steps;
    }
    report("wheel up through, layout only:", t, steps);

    // Made before the restart, so its allocation is not timed; the fill and the render of each
    // step are.
    QImage frame(column->size(), QImage::Format_ARGB32_Premultiplied);
    t.restart();
    steps = 0;
    while (column->offset() < column->maxExtent()) {
        column->jumpTo(column->offset() + column->viewportHeight());
        frame.fill(Qt::white);
        column->render(&frame);
        track();
        ++steps;
    }
    report("jump through, painted:", t, steps);

    std::printf("  row widgets: at most %d held, %d made in all\n", most, rows.created);
    return 0;
}
