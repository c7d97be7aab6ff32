#pragma once
// A long vertical list that makes widgets only for the entries near its viewport. Entries carry
// a key; the row widget showing an entry stays with its key while the entry is near the view,
// whatever is inserted or removed around it, so hover, menu and highlight state follow the entry.
// Rows that scroll away go back to a pool (by kind) and are bound to other entries later; the
// column never holds more than the rows on screen, the same number again and a few spare.
//
// Heights are measured from the row widgets (heightForWidth) and kept per key and width; entries
// never laid out count with an estimate. When heights above the view change (an estimate
// replaced by a measurement, a row above growing, entries added above) the first visible entry
// stays where it is on screen.
//
// Tab reaches the rows in entry order: the column is one Tab stop that passes the focus on to the
// first (or, going back, the last) row shown that takes it, and keeps it, with a ring, when none
// does, so the list still scrolls from the keyboard.
//
// A split makes two parts: entries from the split index on form the lower part, which begins at
// offset 0 at anchorFraction of the viewport's height; the entries before it form the upper part,
// which grows upward from there (negative offsets). Without a split, offset 0 is the top.

#include "base/clock.h"
#include "kit/theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QScrollBar;
class QVariantAnimation;

namespace ruvo {

struct VirtualEntry {
    // Unique within the column.
    QString key;
    // Rows of one kind are pooled together.
    int kind = 0;
};

// What the column asks of its owner.
class VirtualRows {
public:
    virtual ~VirtualRows() = default;
    // A new row widget for entries of this kind (the column owns it).
    virtual QWidget *createRow(int kind, QWidget *parent) = 0;
    // Shows entry `index` in row: a row of the entry's kind, new or shown before. Called again
    // when the entries are set anew while the row shows the same key.
    virtual void bindRow(QWidget *row, int index) = 0;
    // The row goes back to the pool: drop what it held for its entry.
    virtual void unbindRow(QWidget *row) { Q_UNUSED(row); }
    // A guess of an entry's height before it was ever laid out.
    virtual int estimateHeight(int index, int width) const = 0;
};

// A widget a row keeps beside itself on the viewport instead of inside it, so that it can stand
// over the neighbouring rows (a hover toolbar): the column counts its Tab stops as the row's,
// after the row's own, and the focus inside it as focus in the row. The row keeps it placed and
// takes it away with itself.
void setRowSatellite(QWidget *satellite, QWidget *row);
// While the column's viewport moves its rows together (a scroll), their satellites move with
// them: a row that is moved need not place its own.
bool rowsMovingTogether(const QWidget *row);
// Sent to a row before the column lists its Tab stops: a row that makes its controls or
// satellites on first use makes them now, so the keyboard reaches them.
QEvent::Type rowStopsWantedEventType();

// A widget floating over the lower part of the lists under it (a reminder banner): a list it
// covers gets as much room again below its last entry, so that entry can still come out from
// under it, and a row brought into view by the keyboard stops above it. Off again when `on` is
// false; a deleted cover counts no more.
void setFloatingCover(QWidget *cover, bool on = true);
// The cover was placed, shown or hidden: the lists of its window measure what it covers again,
// when it stands elsewhere than they last measured it.
void floatingCoverChanged(QWidget *cover);

class VirtualColumn : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        double offset = 0;
        double minExtent = 0;
        double maxExtent = 0;
        int viewport = 0;
        friend bool operator==(const Metrics &, const Metrics &) = default;
    };
    // The offset to take after the content's or the viewport's size changed, given the metrics
    // before and after (after.offset keeps the first visible entry in place); nullopt takes that.
    // Asked on the first layout too, with default metrics as `before`.
    using DimensionPolicy =
        std::function<std::optional<double>(const Metrics &before, const Metrics &after, bool scrolling)>;

    // Each kind's pool keeps at most this many spare rows, or as many as there are rows on screen
    // (what the next screenful needs), whichever is more.
    static constexpr int kPoolPerKind = 8;

    explicit VirtualColumn(VirtualRows *rows, QWidget *parent = nullptr);
    ~VirtualColumn() override;

    // The entries in order; split is the first entry of the lower part (-1: a plain list).
    void setEntries(QList<VirtualEntry> entries, int split = -1, double anchorFraction = 0);
    // Entries [from, from + removed) give way to `inserted`; every other entry keeps its key, its
    // row and its height, so only the rows of the inserted entries are bound and measured again.
    // The cost follows the entries after `from`, not the whole list.
    void spliceEntries(int from, int removed, QList<VirtualEntry> inserted, int split = -1, double anchorFraction = 0);
    // Binds and measures the rows on screen again (their entries changed).
    void refresh();
    // A row's content asked for another size: measures the rows now and lays out when one
    // changed, as the row's layout request would a turn later.
    void measureRows();
    // Space above the first entry and below the last.
    void setPadding(int top, int bottom);
    // How much of the column's lower edge a floating cover hides (see setFloatingCover).
    int coveredAtEnd() const { return m_covered; }
    // Measures again what the floating covers of the column's window hide of it.
    void measureCovers();
    // How far beyond the viewport rows are made (default 250 px each way).
    void setCacheExtent(int px);
    void setDimensionPolicy(DimensionPolicy policy) { m_policy = std::move(policy); }
    // The viewport fills itself with this colour (the one behind the column), so scrolling moves
    // the rows' pixels instead of painting every row again; the bar then stands beside the rows'
    // right edge rather than over it.
    void setOpaqueFill(Token fill);

    int count() const { return int(m_entries.size()); }
    const QList<VirtualEntry> &entries() const { return m_entries; }
    int indexOf(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? -1 : *it + m_indexBase;
    }
    int split() const { return m_split; }

    Metrics metrics() const { return m_metrics; }
    double offset() const { return m_offset; }
    double minExtent() const { return m_metrics.minExtent; }
    double maxExtent() const { return m_metrics.maxExtent; }
    int viewportHeight() const;
    // Laid out at least once with a viewport.
    bool hasDimensions() const { return m_laidOut; }
    // An animation or a drag of the scroll bar is under way.
    bool isScrolling() const;

    // Programmatic scrolling (clamped to the extents).
    void jumpTo(double offset);
    // The next layout shows the split at its fraction of the viewport (offset 0) instead of
    // keeping the entry that held the view; call before setting the entries that place it.
    void viewAtSplit();
    // Completes when the animation ends or is interrupted (by the user or another scroll).
    QCoro::Task<> animateTo(double offset, Millis duration, const QEasingCurve &curve);
    // The smallest move that shows the whole entry (its top, when taller than the viewport).
    // With part (a span of the entry, from its top), an entry taller than the viewport shows
    // that part instead of its top.
    void ensureVisible(int index, std::optional<std::pair<int, int>> part = std::nullopt);

    // The row showing key, when it has one.
    QWidget *rowFor(const QString &key) const;
    // The offset at which the entry's top (count(): the content's end) stands at the viewport's
    // top, unclamped; entries not measured yet count with their estimates.
    double offsetAtTop(int index) { return offsetFor(double(topOf(index))); }
    // The entry's box in the viewport's coordinates, when it has a row.
    std::optional<QRect> entryRect(int index) const;
    // Smallest index with a row (-1: none).
    int firstBuilt() const;
    // Rows showing entries, and every row widget the column holds (pooled ones too).
    int builtCount() const { return int(m_live.size()); }
    int rowWidgetCount() const { return m_rowWidgets; }
    QWidget *viewport() const { return m_viewport; }

signals:
    // Every change of the offset, whatever moved it.
    void offsetChanged(double offset);
    // The user moved the list (wheel, scroll bar, keys): +1 towards the end, -1 towards the start.
    void userScrolled(int direction);
    // A scroll by the user or by the program came to rest.
    void scrollEnded();
    // The viewport's height or the content's extents changed.
    void metricsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void stayAtTopIfThere(int split);
    struct Live {
        QWidget *row = nullptr;
        int kind = 0;
        bool bind = false;
        bool measure = false;
    };

    double origin();
    double anchorShift() const;
    double viewTopFor(double offset);
    double offsetFor(double viewTop);
    qint64 topOf(int index);
    qint64 contentHeight();
    int indexAt(double y);
    void setHeight(int index, int height);
    void measure(int index);
    void realise(double &viewTop, int pivot);
    void relayout();
    void setAnchorFromView(double viewTop);
    void moveTo(double offset);
    void userScrollBy(double delta);
    void stopAnimation();
    void releaseRow(const QString &key);
    void releaseAway(double viewTop, int vh);
    QWidget *takeRow(int kind);
    int rowIndexOf(const QWidget *widget) const;
    void placeBar();
    void placeViewport();
    void scrollRows(double viewTop);

    VirtualRows *m_rows;
    QWidget *m_viewport;
    QScrollBar *m_bar;
    DimensionPolicy m_policy;

    QList<VirtualEntry> m_entries;
    // Rows bound again during a layout, updated once it placed them.
    QList<QPointer<QWidget>> m_quiet;
    // An entry's index is its value here plus the base (a splice moves the shorter side).
    QHash<QString, int> m_index;
    int m_indexBase = 0;
    int m_split = -1;
    double m_fraction = 0;
    int m_padTop = 0, m_padBottom = 0;
    bool m_releasing = false;
    int m_covered = 0;
    int m_cache = 250;

    std::vector<int> m_height;
    std::vector<char> m_exact; // measured since the entries were set, at this width
    std::vector<qint64> m_top; // m_top[i]: the top of entry i (padding included); valid up to m_valid
    int m_valid = 0;
    struct Known {
        int height = 0;
        int width = 0;
    };
    QHash<QString, Known> m_known;
    int m_width = -1;

    double m_offset = 0;
    QString m_anchorKey;
    double m_anchorTop = 0; // the anchor entry's top in the viewport
    bool m_laidOut = false;
    Metrics m_metrics;

    QHash<QString, Live> m_live;
    QHash<int, QList<QWidget *>> m_pool;
    int m_rowWidgets = 0;
    int m_lastLive = 0; // rows showing entries after the last layout

    QPointer<QVariantAnimation> m_anim;
    bool m_userScrolling = false;
    bool m_settingBar = false;
    bool m_inLayout = false;
    QMetaObject::Connection m_focusWatch;
    bool m_layoutAgain = false;
};

} // namespace ruvo
