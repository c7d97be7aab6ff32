#include "kit/ui/virtual_column.h"
#include "overlay_window.h"
#include "support/animations.h"
#include "support/stillness.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;

namespace {

class Row : public QWidget {
public:
    explicit Row(QWidget *parent) : QWidget(parent) {}
    QString key;
    int h = 0;
    bool marked = false; // state a person gave the row (hover, an open menu)
    int paints = 0;
    QSize sizeHint() const override { return {100, h}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(rect().adjusted(4, 2, -4, -2), QColor::fromHsv(int(qHash(key) % 360), 120, 220));
        p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter, key);
    }
};

// Entries whose heights the test sets; rows read them when bound.
class Rows : public VirtualRows {
public:
    QStringList keys;
    QHash<QString, int> heights;
    int estimate = 60;
    int created = 0;
    bool focusable = false;

    QWidget *createRow(int, QWidget *parent) override
    {
        ++created;
        auto *row = new Row(parent);
        if (focusable)
            row->setFocusPolicy(Qt::StrongFocus);
        return row;
    }
    void bindRow(QWidget *widget, int index) override
    {
        auto *row = static_cast<Row *>(widget);
        row->key = keys[index];
        row->setObjectName(row->key);
        row->h = heights.value(row->key, estimate);
    }
    void unbindRow(QWidget *widget) override
    {
        auto *row = static_cast<Row *>(widget);
        row->key.clear();
        row->marked = false;
    }
    int estimateHeight(int, int) const override { return estimate; }

    void fill(int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i) {
            const QString key = QStringLiteral("k%1").arg(i);
            keys << key;
            heights.insert(key, 20 + (i * 37) % 180); // 20 to 199 px
        }
    }
    QList<VirtualEntry> entries() const
    {
        QList<VirtualEntry> out;
        for (const QString &k : keys)
            out.append({k, 0});
        return out;
    }
};

struct Fixture {
    Rows rows;
    QWidget host;
    VirtualColumn *column;
    explicit Fixture(int count, QSize size = {400, 600})
    {
        rows.fill(count);
        column = new VirtualColumn(&rows, &host);
        column->setGeometry(QRect(QPoint(), size));
        host.resize(size);
        host.show();
    }
    void set(int split = -1, double fraction = 0) { column->setEntries(rows.entries(), split, fraction); }
    Row *row(const QString &key) const { return static_cast<Row *>(column->rowFor(key)); }
    // The entry at the viewport's top and where its top stands.
    std::pair<QString, int> firstVisible() const
    {
        std::pair<QString, int> best{QString(), 0};
        int bestTop = INT_MIN;
        for (int i = 0; i < column->count(); ++i)
            if (const auto box = column->entryRect(i))
                if (box->top() <= 0 && box->bottom() >= 0 && box->top() > bestTop) {
                    bestTop = box->top();
                    best = {column->entries()[i].key, box->top()};
                }
        return best;
    }
    void resizeRow(const QString &key, int h)
    {
        rows.heights[key] = h;
        if (Row *r = row(key)) {
            r->h = h;
            r->updateGeometry();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void wheel(int notches)
    {
        const QPoint at = column->rect().center();
        QWheelEvent e(at, column->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(column, &e); // a sent wheel event does not pass on to parents
    }
};

// Every row on screen stands right under the one before it.
bool rowsAreContiguous(const VirtualColumn *column)
{
    int last = -1;
    int bottom = 0;
    for (int i = 0; i < column->count(); ++i) {
        const auto box = column->entryRect(i);
        if (!box)
            continue;
        if (last >= 0 && last == i - 1 && box->top() != bottom)
            return false;
        last = i;
        bottom = box->bottom() + 1;
    }
    return true;
}

} // namespace

class TestVirtualColumn : public QObject {
    Q_OBJECT
private slots:
    void tenThousandEntriesKeepFewRows()
    {
        Fixture f(10000);
        f.set();
        // At most what fits in the viewport and the 250 px made beyond it each way, plus the pool.
        const int bound = (600 + 2 * 250) / 20 + 2;
        int steps = 0;
        while (f.column->offset() < f.column->maxExtent() && steps < 5000) {
            f.column->jumpTo(f.column->offset() + 600); // a screenful at a time
            QVERIFY2(f.column->builtCount() <= bound, qPrintable(QString::number(f.column->builtCount())));
            QVERIFY(f.column->rowWidgetCount() <= 2 * bound + VirtualColumn::kPoolPerKind);
            QVERIFY(rowsAreContiguous(f.column));
            ++steps;
        }
        QCOMPARE(f.column->offset(), f.column->maxExtent());
        // Rows that left the view were bound again, not made anew for every screenful.
        QVERIFY2(f.rows.created <= 2 * bound + VirtualColumn::kPoolPerKind,
                 qPrintable(QString::number(f.rows.created)));
        // The last entry ends at the viewport's bottom, at its measured height.
        const auto last = f.column->entryRect(9999);
        QVERIFY(last);
        QCOMPARE(last->bottom() + 1, 600);
        QCOMPARE(last->height(), f.rows.heights.value("k9999"));
        // Every row shows the entry it stands for.
        for (int i = 0; i < f.column->count(); ++i)
            if (const Row *r = f.row(f.rows.keys[i]))
                QCOMPARE(r->height(), f.rows.heights.value(r->key));
    }

    // A splice keeps every key once and the index true: keys of the removed range may come
    // back anywhere in it; a key from outside it, or one given twice, makes the whole list set
    // again, where a repeat gets an identity of its own.
    void spliceKeepsKeysUniqueAndIndexed_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QString>("expected"); // a repeat's own identity shows as key#index
        QTest::newRow("append") << 6 << 0 << QStringList{"k6", "k7"} << "k0 k1 k2 k3 k4 k5 k6 k7";
        QTest::newRow("removed keys come back reordered")
            << 1 << 3 << QStringList{"k3", "n", "k1"} << "k0 k3 n k1 k4 k5";
        QTest::newRow("a key from outside the range") << 1 << 1 << QStringList{"k4"} << "k0 k4 k2 k3 k4#4 k5";
        QTest::newRow("a key given twice") << 6 << 0 << QStringList{"n", "n"} << "k0 k1 k2 k3 k4 k5 n n#7";
        QTest::newRow("all gone") << 0 << 6 << QStringList{} << "";
    }
    void spliceKeepsKeysUniqueAndIndexed()
    {
        QFETCH(int, from);
        QFETCH(int, removed);
        QFETCH(QStringList, inserted);
        QFETCH(QString, expected);
        Fixture f(6);
        f.set();
        QList<VirtualEntry> entries;
        for (const QString &k : inserted)
            entries.append({k, 0});
        f.rows.keys = f.rows.keys.mid(0, from) + inserted + f.rows.keys.mid(from + removed);
        f.column->spliceEntries(from, removed, entries, -1, 0);
        QStringList shown;
        for (int i = 0; i < f.column->count(); ++i) {
            const QString key = f.column->entries()[i].key;
            QCOMPARE(f.column->indexOf(key), i);
            shown << QString(key).replace(QChar(0), QLatin1Char('#'));
        }
        QCOMPARE(shown.join(QLatin1Char(' ')), expected);
        QCOMPARE(f.column->indexOf(QStringLiteral("gone")), -1);
        if (removed > 0 && !expected.contains(QStringLiteral("k2")))
            QCOMPARE(f.column->indexOf(QStringLiteral("k2")), -1);
    }

    void firstVisibleEntryStaysWhenHeightsAboveChange()
    {
        Fixture f(400);
        f.set();
        f.column->jumpTo(3000);
        const auto [key, top] = f.firstVisible();
        QVERIFY(!key.isEmpty());
        const int index = f.column->indexOf(key);

        // A row just above the view (made, not shown) grows.
        f.resizeRow(f.rows.keys[index - 1], 150);
        QCOMPARE(f.firstVisible(), std::make_pair(key, top));

        // Entries inserted at the start.
        QStringList older;
        for (int i = 0; i < 30; ++i)
            older << QStringLiteral("old%1").arg(i);
        f.rows.keys = older + f.rows.keys;
        const double before = f.column->offset();
        f.set();
        QCOMPARE(f.firstVisible(), std::make_pair(key, top));
        QCOMPARE(f.column->offset(), before + 30 * f.rows.estimate);

        // Scrolling up measures rows that had only estimates: the view moves by what was asked.
        f.column->jumpTo(f.column->maxExtent());
        for (int i = 0; i < 20; ++i) {
            const auto [k, t] = f.firstVisible();
            f.wheel(1); // 60 px up
            const auto box = f.column->entryRect(f.column->indexOf(k));
            QVERIFY(box);
            QCOMPARE(box->top(), t + 60);
            QVERIFY(rowsAreContiguous(f.column));
        }
    }

    // A list read from its top stays there when entries arrive above its first row (a section
    // loaded late): they show, instead of pushing the rows below out of view. Set or spliced.
    void aListAtItsTopShowsWhatArrivesAbove()
    {
        for (const bool splice : {false, true}) {
            Fixture f(40);
            f.set();
            QCOMPARE(f.column->offset(), 0.0);
            const QStringList plan{QStringLiteral("plan-header"), QStringLiteral("plan-task")};
            f.rows.heights.insert(plan[0], 30);
            f.rows.heights.insert(plan[1], 50);
            f.rows.keys = plan + f.rows.keys;
            if (splice)
                f.column->spliceEntries(0, 0, f.rows.entries().mid(0, 2));
            else
                f.set();
            QCOMPARE(f.column->offset(), 0.0);
            QCOMPARE(f.firstVisible(), std::make_pair(plan[0], 0));
        }
    }

    // On an opaque viewport a scroll moves the pixels of the rows shown: only what it uncovers is
    // painted, and the window shows what painting everything afresh would.
    void opaqueScrollPaintsOnlyWhatItUncovers()
    {
        Fixture f(400);
        f.column->setOpaqueFill(Token::surface);
        f.set();
        f.column->jumpTo(2000);
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));
        QTRY_VERIFY(f.row(f.firstVisible().first) && f.row(f.firstVisible().first)->paints > 0);
        QVERIFY(f.column->viewport()->width() < f.column->width()); // beside the bar, not under it

        const auto shown = [&] {
            QList<Row *> out;
            for (Row *r : f.column->viewport()->findChildren<Row *>())
                if (r->isVisible() && r->geometry().intersects(f.column->viewport()->rect()))
                    out << r;
            return out;
        };
        for (const int by : {37, -90, 250}) {
            for (Row *r : shown())
                r->paints = 0;
            f.column->jumpTo(f.column->offset() + by);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            const QRect view = f.column->viewport()->rect();
            const QRect uncovered =
                by > 0 ? QRect(0, view.height() - by, view.width(), by) : QRect(0, 0, view.width(), -by);
            for (Row *r : shown()) {
                if (r->geometry().intersects(uncovered))
                    QVERIFY2(r->paints > 0, qPrintable(r->key));
                else
                    QVERIFY2(r->paints == 0, qPrintable(r->key)); // moved, not painted again
            }
            const QPoint at = f.column->viewport()->mapTo(&f.host, QPoint());
            const QImage onScreen =
                f.host.screen()->grabWindow(f.host.winId(), at.x(), at.y(), view.width(), view.height()).toImage();
            const QImage afresh = f.column->viewport()->grab().toImage();
            QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32), afresh.convertToFormat(QImage::Format_RGB32));
        }
    }

    void rowStateFollowsItsKey()
    {
        Fixture f(100);
        f.set();
        Row *marked = f.row("k3");
        marked->marked = true;

        // Entries added before it and removed after it: the same widget still shows k3.
        f.rows.keys = QStringList{"new1", "new2"} + f.rows.keys;
        f.rows.keys.removeAll("k5");
        f.set();
        QCOMPARE(f.row("k3"), marked);
        QVERIFY(marked->marked);
        QCOMPARE(f.column->entryRect(f.column->indexOf("k3")), marked->geometry());

        // Scrolled far away its row goes back to the pool, and no other entry inherits the state.
        f.column->jumpTo(f.column->maxExtent());
        QVERIFY(!f.row("k3"));
        f.column->jumpTo(0);
        for (Row *r : f.column->viewport()->findChildren<Row *>())
            QVERIFY(!r->marked);

        // An entry that disappears takes its row with it (to the pool, or to another entry).
        Row *gone = f.row("k4");
        QVERIFY(gone);
        gone->marked = true;
        f.rows.keys.removeAll("k4");
        f.set();
        QVERIFY(!f.row("k4"));
        QVERIFY(gone->key != "k4");
        QVERIFY(!gone->marked);
    }

    void splitGrowsUpward()
    {
        Fixture f(50);
        f.rows.keys = f.rows.keys.mid(20);
        f.set(0, 0.3); // the first loaded entry is the centre
        const int centre = f.column->indexOf("k20");
        QCOMPARE(centre, 0);
        QCOMPARE(f.column->offset(), 0.0);
        QCOMPARE(f.column->entryRect(centre)->top(), 180); // 0.3 of 600

        // An older page loaded in front of the centre: nothing on screen moves.
        QStringList older;
        for (int i = 0; i < 20; ++i)
            older << QStringLiteral("k%1").arg(i);
        f.rows.keys = older + f.rows.keys;
        f.set(20, 0.3);
        QCOMPARE(f.column->offset(), 0.0);
        QCOMPARE(f.column->entryRect(20)->top(), 180);
        QVERIFY(f.column->minExtent() < 0);
        // The upper part is reached at negative offsets.
        f.column->jumpTo(f.column->minExtent());
        QCOMPARE(f.column->entryRect(0)->top(), 0);

        // Little content: the centre stays at its place and nothing scrolls.
        Fixture few(3);
        few.rows.heights = {{"k0", 50}, {"k1", 50}, {"k2", 50}};
        few.set(1, 0.3);
        QCOMPARE(few.column->minExtent(), 0.0);
        QCOMPARE(few.column->maxExtent(), 0.0);
        QCOMPARE(few.column->entryRect(0)->top(), 130);
    }

    void userAndProgramScrollsAreToldApart()
    {
        Fixture f(300);
        f.set();
        QSignalSpy user(f.column, &VirtualColumn::userScrolled);
        QSignalSpy ended(f.column, &VirtualColumn::scrollEnded);
        QSignalSpy moved(f.column, &VirtualColumn::offsetChanged);

        f.wheel(-2); // down
        QCOMPARE(user.count(), 1);
        QCOMPARE(user.takeFirst().at(0).toInt(), 1);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(f.column->offset(), 120.0);

        f.column->jumpTo(500);
        QCOMPARE(user.count(), 0);
        QCOMPARE(ended.count(), 2);
        f.column->jumpTo(500); // no move, no notice
        QCOMPARE(ended.count(), 2);

        // An animation ends with one notice; the user's wheel interrupts one without it.
        QCoro::Task<> first = f.column->animateTo(900, 150ms, QEasingCurve::OutCubic);
        QVERIFY(f.column->isScrolling());
        QTRY_COMPARE(ended.count(), 3);
        QCOMPARE(f.column->offset(), 900.0);
        QCoro::Task<> second = f.column->animateTo(0, 400ms, QEasingCurve::Linear);
        // A quarter of the way, moved by hand so the wheel surely meets it under way.
        QVariantAnimation *underWay = test::animationUnderWay(f.column);
        QVERIFY(underWay);
        underWay->setCurrentTime(100);
        QCOMPARE(f.column->offset(), 675.0);
        f.wheel(1);
        QCOMPARE(user.count(), 1);
        QCOMPARE(user.takeFirst().at(0).toInt(), -1);
        QCOMPARE(ended.count(), 4);
        // The interrupted animation is stopped, not left to move the column on.
        QVERIFY(!f.column->isScrolling());
        QVERIFY(!test::inMotion(f.column));
        QCOMPARE(ended.count(), 4);
        QVERIFY(!moved.isEmpty());

        // Dragging the bar is the user's too.
        QScrollBar *bar = f.column->findChild<QScrollBar *>();
        QVERIFY(bar->isVisible());
        bar->setSliderDown(true);
        bar->setValue(2000);
        QCOMPARE(user.count(), 1);
        QVERIFY(f.column->isScrolling());
        QCOMPARE(ended.count(), 4);
        bar->setSliderDown(false); // released
        QCOMPARE(ended.count(), 5);
    }

    void dimensionPolicyChoosesTheOffset()
    {
        Fixture f(0);
        QList<std::pair<VirtualColumn::Metrics, VirtualColumn::Metrics>> asked;
        // A column laid out for the first time with its policy set.
        f.host.hide();
        delete f.column;
        f.column = new VirtualColumn(&f.rows, &f.host);
        f.column->setGeometry(0, 0, 400, 600);
        f.column->setDimensionPolicy([&asked](const auto &before, const auto &after, bool) -> std::optional<double> {
            asked.append({before, after});
            return after.maxExtent; // follow the end
        });
        f.rows.fill(100);
        f.set();
        QVERIFY(asked.isEmpty()); // no viewport yet
        f.host.show();
        QCOMPARE(asked.first().first.viewport, 0); // the first layout is asked about too
        QCOMPARE(f.column->offset(), f.column->maxExtent());
        QCOMPARE(f.column->entryRect(99)->bottom() + 1, 600);

        // More at the end, and a smaller viewport: still at the end.
        f.rows.fill(5, 100);
        f.set();
        QCOMPARE(f.column->entryRect(104)->bottom() + 1, 600);
        f.column->resize(400, 450);
        QCOMPARE(f.column->entryRect(104)->bottom() + 1, 450);

        // A policy that answers nothing keeps the first visible entry in place.
        f.column->setDimensionPolicy([](const auto &, const auto &, bool) { return std::nullopt; });
        f.column->jumpTo(1000);
        const auto first = f.firstVisible();
        f.rows.fill(5, 105);
        f.set();
        QCOMPARE(f.firstVisible(), first);
    }

    void ensureVisibleMovesTheLeast_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("edge");
        QTest::newRow("below the view") << 40 << "bottom";
        QTest::newRow("far below, never made") << 900 << "bottom";
        QTest::newRow("above the view") << 5 << "top";
        QTest::newRow("already shown") << 22 << "stays";
    }

    void ensureVisibleMovesTheLeast()
    {
        QFETCH(int, index);
        QFETCH(QString, edge);
        Fixture f(1000);
        f.set();
        f.column->jumpTo(1900);
        // Start from the view of entry 20's top.
        f.column->ensureVisible(20);
        f.column->jumpTo(f.column->offset() - f.column->entryRect(20)->top());
        const double before = f.column->offset();
        f.column->ensureVisible(index);
        const auto box = f.column->entryRect(index);
        QVERIFY(box);
        if (edge == "bottom")
            QCOMPARE(box->bottom() + 1, 600);
        else if (edge == "top")
            QCOMPARE(box->top(), 0);
        else
            QCOMPARE(f.column->offset(), before);
        QVERIFY(rowsAreContiguous(f.column));
    }

    // A row taller than the view: the control Tab reaches in it scrolls into view, not only the
    // row's top (a message's reaction under a long text was focused out of sight).
    void tabShowsTheControlItReachesInATallRow()
    {
        struct ControlRows : Rows {
            QWidget *createRow(int index, QWidget *parent) override
            {
                QWidget *row = Rows::createRow(index, parent);
                for (const char *name : {"first", "last"}) {
                    auto *b = new QPushButton(QString::fromLatin1(name), row);
                    b->setObjectName(QString::fromLatin1(name));
                    b->setFocusPolicy(Qt::TabFocus);
                }
                return row;
            }
            void bindRow(QWidget *widget, int index) override
            {
                Rows::bindRow(widget, index);
                widget->findChild<QWidget *>(QStringLiteral("first"))->setGeometry(8, 8, 80, 24);
                widget->findChild<QWidget *>(QStringLiteral("last"))->setGeometry(8, heights[keys[index]] - 32, 80, 24);
            }
        };
        test::OverlayWindow w(fallbackTheme(), {400, 400});
        ControlRows rows;
        for (int i = 0; i < 4; ++i) {
            rows.keys << QStringLiteral("k%1").arg(i);
            rows.heights.insert(rows.keys.last(), 1000);
        }
        VirtualColumn *column = nullptr;
        QPushButton *before = nullptr;
        w.nav->push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            auto *layout = new QVBoxLayout(page);
            before = new QPushButton("before", page);
            column = new VirtualColumn(&rows, page);
            layout->addWidget(before);
            layout->addWidget(column, 1);
            return page;
        });
        column->setEntries(rows.entries());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const auto shown = [column](const char *name) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || focus->objectName() != QLatin1String(name))
                return false;
            const QRect box(focus->mapTo(column, QPoint(0, 0)), focus->size());
            return box.top() >= 0 && box.bottom() < column->viewportHeight();
        };
        before->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(shown("first"), qPrintable(QString::number(i)));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(shown("last"), qPrintable(QString::number(i)));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(shown("first"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(shown("last"));
    }

    void tabWalksTheEntriesInOrder()
    {
        test::OverlayWindow w(fallbackTheme(), {400, 400});
        Rows rows;
        rows.focusable = true;
        rows.fill(40);
        VirtualColumn *column = nullptr;
        QPushButton *before = nullptr, *after = nullptr;
        w.nav->push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            auto *layout = new QVBoxLayout(page);
            before = new QPushButton("before", page);
            // Made before the column but laid out after it: Tab leaves the column as the page reads.
            after = new QPushButton("after", page);
            column = new VirtualColumn(&rows, page);
            layout->addWidget(before);
            layout->addWidget(column, 1);
            layout->addWidget(after);
            return page;
        });
        column->setEntries(rows.entries());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto row = [&](int i) { return column->rowFor(QStringLiteral("k%1").arg(i)); };
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), row(0));
        // Rows made late still come in entry order, and each is scrolled into view.
        for (int i = 1; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), row(i));
            const QRect box = *column->entryRect(i);
            QVERIFY(box.top() >= 0 && box.bottom() < column->height());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), row(39));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), row(38));

        // Rows that take no focus: the column keeps it, and the keys scroll it.
        rows.focusable = false;
        test::OverlayWindow plain(fallbackTheme(), {400, 400});
        VirtualColumn *list = nullptr;
        plain.nav->push([&](QWidget *parent) {
            list = new VirtualColumn(&rows, parent);
            return list;
        });
        list->setEntries(rows.entries());
        plain.show();
        QVERIFY(QTest::qWaitForWindowActive(&plain));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        auto *ring = list->findChild<QWidget *>(QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        QTest::keyClick(list, Qt::Key_PageDown);
        QCOMPARE(list->offset(), double(list->viewportHeight() - 48));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestVirtualColumn)
#include "tst_virtual_column.moc"
