#include "kit/ui/virtual_column.h"

#include "base/async.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/focus_ring_overlay.h"
#include "kit/ui/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QVarLengthArray>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kLineStep = 48;
constexpr double kWheelLine = 20; // pixels per wheel line

QCoro::Task<> untilGone(QPointer<QObject> object)
{
    if (!object)
        co_return;
    QCoro::Task<bool> waiting = awaitSignal(object.data(), &QObject::destroyed);
    co_await std::move(waiting);
}

constexpr char kSatelliteOf[] = "ruvoRowSatelliteOf";

QWidget *satelliteOwner(const QWidget *w)
{
    return qobject_cast<QWidget *>(w->property(kSatelliteOf).value<QObject *>());
}

// The Tab stops of a row, in the order they were made, then those of its satellites.
QList<QWidget *> stopsOf(QWidget *row)
{
    QEvent wanted(rowStopsWantedEventType());
    QCoreApplication::sendEvent(row, &wanted);
    QList<QWidget *> out;
    auto add = [&out](QWidget *within) {
        if (takesTabFocus(within))
            out.append(within);
        for (QWidget *w : within->findChildren<QWidget *>())
            if (isTabStopWithin(w, within))
                out.append(w);
    };
    add(row);
    if (QWidget *viewport = row->parentWidget())
        for (QWidget *w : viewport->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden() && satelliteOwner(w) == row)
                add(w);
    return out;
}

// The floating covers of every window (the UI thread's only), each with where it stood in its
// window when the lists under it last measured it (empty while hidden).
struct Cover {
    QPointer<QWidget> widget;
    QRect box;
};

QList<Cover> &coverCandidates()
{
    static QList<Cover> covers;
    covers.removeIf([](const Cover &c) { return !c.widget; });
    return covers;
}

// Where the rows stand. With a fill it paints every pixel itself, so a scroll moves what is
// already painted and only the strip it uncovers is painted again.
class Viewport : public QWidget {
public:
    using QWidget::QWidget;
    std::optional<Token> fill;
    bool scrolling = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!fill)
            return;
        QPainter p(this);
        p.fillRect(event->rect(), RuvoContext::of(this).ruvo().colour(*fill));
    }
};

} // namespace

QEvent::Type rowStopsWantedEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void setFloatingCover(QWidget *cover, bool on)
{
    QList<Cover> &covers = coverCandidates();
    covers.removeIf([cover](const Cover &c) { return c.widget == cover; });
    if (on)
        covers.append(Cover{cover, {}});
    floatingCoverChanged(cover);
}

void floatingCoverChanged(QWidget *cover)
{
    if (!cover)
        return;
    // Measured again only when the cover moved, came or went: callers tell every placing.
    const QRect box = cover->isVisible() ? QRect(cover->mapTo(cover->window(), QPoint(0, 0)), cover->size()) : QRect();
    for (Cover &c : coverCandidates())
        if (c.widget == cover) {
            if (c.box == box)
                return;
            c.box = box;
        }
    for (VirtualColumn *column : cover->window()->findChildren<VirtualColumn *>())
        column->measureCovers();
}

void setRowSatellite(QWidget *satellite, QWidget *row)
{
    satellite->setProperty(kSatelliteOf, QVariant::fromValue(static_cast<QObject *>(row)));
}

bool rowsMovingTogether(const QWidget *row)
{
    const auto *viewport = dynamic_cast<const Viewport *>(row->parentWidget());
    return viewport && viewport->scrolling;
}

VirtualColumn::VirtualColumn(VirtualRows *rows, QWidget *parent) : QWidget(parent), m_rows(rows)
{
    setObjectName(QStringLiteral("virtualColumn"));
    m_top.assign(1, 0);
    m_viewport = new Viewport(this);
    m_viewport->setObjectName(QStringLiteral("virtualColumnViewport"));
    m_viewport->setGeometry(0, 0, 0, 0); // no viewport until the column is given a size
    m_viewport->installEventFilter(this);
    // The bar floats over the rows' right edge, so showing it never changes their width.
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("virtualColumnScrollBar"));
    m_bar->setSingleStep(kLineStep);
    m_bar->hide();
    ringOnFocus(this);
    setOwnTabOrder(this);
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_settingBar)
            return;
        stopAnimation();
        const double to = std::clamp(double(value), m_metrics.minExtent, m_metrics.maxExtent);
        if (to == m_offset)
            return;
        emit userScrolled(to > m_offset ? 1 : -1);
        m_userScrolling = true;
        moveTo(to);
        m_userScrolling = false;
        if (!m_bar->isSliderDown())
            emit scrollEnded();
    });
    connect(m_bar, &QScrollBar::sliderReleased, this, [this] { emit scrollEnded(); });
    // A row reached from the keyboard scrolls into view, and in a row taller than the view, the
    // control that has the focus.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || m_inLayout || m_releasing || !now->window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        const int i = rowIndexOf(now);
        if (i < 0)
            return;
        std::optional<std::pair<int, int>> part;
        if (const QWidget *row = rowFor(m_entries[i].key); row && m_viewport->isAncestorOf(now)) {
            const int top = now->mapTo(m_viewport, QPoint(0, 0)).y() - row->y();
            part = std::pair{top, top + now->height()};
        }
        ensureVisible(i, part);
    });
}

VirtualColumn::~VirtualColumn()
{
    // QWidget's destructor moves focus away and the application reports it: by then this is no column.
    disconnect(m_focusWatch);
    if (m_anim)
        m_anim->stop();
}

// ---- geometry of the content ----

int VirtualColumn::viewportHeight() const { return m_viewport->height(); }

void VirtualColumn::setOpaqueFill(Token fill)
{
    static_cast<Viewport *>(m_viewport)->fill = fill;
    m_viewport->setAttribute(Qt::WA_OpaquePaintEvent);
    placeViewport();
}

void VirtualColumn::placeViewport()
{
    // An opaque viewport stands beside the bar: under it, a scroll could not move its pixels.
    const bool beside = static_cast<Viewport *>(m_viewport)->fill && !m_bar->isHidden();
    const int extent = beside ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar) : 0;
    const QRect box(0, 0, std::max(0, width() - extent), height());
    if (m_viewport->geometry() != box)
        m_viewport->setGeometry(box);
}

double VirtualColumn::origin() { return m_split >= 0 ? double(topOf(m_split)) : 0.0; }

double VirtualColumn::anchorShift() const { return m_split >= 0 ? m_fraction * viewportHeight() : 0.0; }

double VirtualColumn::viewTopFor(double offset) { return origin() + offset - anchorShift(); }

double VirtualColumn::offsetFor(double viewTop) { return viewTop - origin() + anchorShift(); }

qint64 VirtualColumn::topOf(int index)
{
    index = std::clamp(index, 0, count());
    for (; m_valid < index; ++m_valid)
        m_top[m_valid + 1] = m_top[m_valid] + m_height[m_valid];
    return m_top[index];
}

qint64 VirtualColumn::contentHeight() { return topOf(count()) + m_padBottom + m_covered; }

int VirtualColumn::indexAt(double y)
{
    const int n = count();
    if (n == 0)
        return -1;
    topOf(n);
    const auto it = std::upper_bound(m_top.begin(), m_top.begin() + n + 1, qint64(std::floor(y)));
    return std::clamp(int(it - m_top.begin()) - 1, 0, n - 1);
}

void VirtualColumn::setHeight(int index, int height)
{
    if (m_height[index] == height)
        return;
    m_height[index] = height;
    m_valid = std::min(m_valid, index);
}

// ---- entries ----

void VirtualColumn::stayAtTopIfThere(int split)
{
    // A plain list (no split) read from its top stays there as its entries change: what arrives above the
    // first row shows, instead of pushing the rows below out of view. Elsewhere the first row on
    // screen keeps its place.
    if (!m_policy && m_split < 0 && split < 0 && m_laidOut && !isScrolling() && !m_userScrolling
        && m_offset <= m_metrics.minExtent)
        m_anchorKey.clear();
}

void VirtualColumn::setEntries(QList<VirtualEntry> entries, int split, double anchorFraction)
{
    stayAtTopIfThere(split);
    // Keys must be unique; a repeated one gets an identity of its own.
    QHash<QString, int> index;
    index.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        VirtualEntry &e = entries[i];
        const qsizetype before = index.size();
        int &slot = index[e.key]; // one lookup; a repeated key keeps its first index
        if (index.size() > before) {
            slot = i;
        } else {
            e.key += QChar(0) + QString::number(i);
            index.insert(e.key, i);
        }
    }
    // Released after the walk: removing from the hash moves its other entries under an iterator.
    QStringList gone;
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        if (!index.contains(it.key())) {
            gone.append(it.key());
        } else {
            it->bind = true;
            it->measure = true;
        }
    }
    for (const QString &key : std::as_const(gone))
        releaseRow(key);
    m_entries = std::move(entries);
    m_index = std::move(index);
    m_indexBase = 0;
    const int n = count();
    m_split = split >= 0 && split <= n ? split : -1;
    m_fraction = std::clamp(anchorFraction, 0.0, 1.0);

    QHash<QString, Known> known;
    known.reserve(n);
    m_height.assign(n, 0);
    m_exact.assign(n, 0);
    const int width = m_width > 0 ? m_width : std::max(1, this->width());
    for (int i = 0; i < n; ++i) {
        const auto it = m_known.isEmpty() ? m_known.constEnd() : m_known.constFind(m_entries[i].key);
        if (it != m_known.constEnd()) {
            m_height[i] = it->height;
            known.insert(m_entries[i].key, *it);
        } else {
            m_height[i] = std::max(0, m_rows->estimateHeight(i, width));
        }
    }
    m_known = std::move(known);
    m_top.assign(n + 1, 0);
    m_top[0] = m_padTop;
    m_valid = 0;
    relayout();
}

void VirtualColumn::spliceEntries(int from, int removed, QList<VirtualEntry> inserted, int split, double anchorFraction)
{
    stayAtTopIfThere(split);
    const int n0 = count();
    from = std::clamp(from, 0, n0);
    removed = std::clamp(removed, 0, n0 - from);
    // A key that stays outside the range cannot come in again, nor twice: the whole list is set
    // instead. One hash lookup per incoming key: the index learns it at once (setEntries makes
    // the index anew when it must fall back).
    QSet<QString> outgoing;
    outgoing.reserve(removed);
    for (int i = from; i < from + removed; ++i)
        outgoing.insert(m_entries[i].key);
    if (const qsizetype size = n0 - removed + inserted.size(); size > m_index.capacity())
        m_index.reserve(size);
    // The entries on the shorter side of the splice move in the index: those before it, by
    // moving the base under them all, or those after it.
    const int shift = int(inserted.size()) - removed;
    const bool shiftFront = shift != 0 && from < n0 - from - removed;
    if (shiftFront) {
        m_indexBase += shift;
        for (int i = 0; i < from; ++i)
            m_index[m_entries[i].key] -= shift;
    }
    for (int j = 0; j < inserted.size(); ++j) {
        const QString &key = inserted[j].key;
        const qsizetype before = m_index.size();
        m_index.insert(key, from + j - m_indexBase);
        if (m_index.size() == before && !outgoing.remove(key)) {
            QList<VirtualEntry> all = m_entries.mid(0, from);
            all += inserted;
            all += m_entries.mid(from + removed);
            setEntries(std::move(all), split, anchorFraction);
            return;
        }
    }
    // What is left went for good.
    for (const QString &key : std::as_const(outgoing)) {
        m_index.remove(key);
        releaseRow(key);
        m_known.remove(key);
    }
    const int added = int(inserted.size());
    m_entries.remove(from, removed);
    m_entries.insert(from, added, VirtualEntry{});
    for (int i = 0; i < added; ++i)
        m_entries[from + i] = std::move(inserted[i]);
    const int n = count();
    m_height.erase(m_height.begin() + from, m_height.begin() + from + removed);
    m_height.insert(m_height.begin() + from, size_t(added), 0);
    m_exact.erase(m_exact.begin() + from, m_exact.begin() + from + removed);
    m_exact.insert(m_exact.begin() + from, size_t(added), 0);
    m_top.resize(size_t(n) + 1);
    m_valid = std::min(m_valid, from);
    if (shift != 0 && !shiftFront)
        for (int i = from + added; i < n; ++i)
            m_index[m_entries[i].key] += shift;
    const int width = m_width > 0 ? m_width : std::max(1, this->width());
    for (int i = from; i < from + added; ++i) {
        const QString &key = m_entries[i].key;
        const auto known = m_known.constFind(key);
        m_height[i] = known != m_known.constEnd() ? known->height : std::max(0, m_rows->estimateHeight(i, width));
        const auto live = m_live.find(key);
        if (live != m_live.end()) {
            live->bind = true;
            live->measure = true;
        }
    }
    m_split = split >= 0 && split <= n ? split : -1;
    m_fraction = std::clamp(anchorFraction, 0.0, 1.0);
    relayout();
}

void VirtualColumn::refresh()
{
    for (Live &live : m_live) {
        live.bind = true;
        live.measure = true;
    }
    relayout();
}

void VirtualColumn::setPadding(int top, int bottom)
{
    m_padTop = std::max(0, top);
    m_padBottom = std::max(0, bottom);
    m_top[0] = m_padTop;
    m_valid = 0;
    relayout();
}

void VirtualColumn::setCacheExtent(int px)
{
    m_cache = std::max(0, px);
    relayout();
}

// ---- rows ----

QWidget *VirtualColumn::takeRow(int kind)
{
    QList<QWidget *> &pool = m_pool[kind];
    if (!pool.isEmpty())
        return pool.takeLast();
    QWidget *row = m_rows->createRow(kind, m_viewport);
    if (row->parentWidget() != m_viewport)
        row->setParent(m_viewport);
    ++m_rowWidgets;
    return row;
}

void VirtualColumn::releaseRow(const QString &key)
{
    const auto it = m_live.find(key);
    if (it == m_live.end())
        return;
    const Live live = *it;
    m_live.erase(it);
    m_rows->unbindRow(live.row);
    // Hiding a row that holds the focus moves it on, maybe to another row: the entries may be
    // half replaced by then, so that move scrolls nothing.
    m_releasing = true;
    live.row->hide();
    m_releasing = false;
    QList<QWidget *> &pool = m_pool[live.kind];
    if (pool.size() < std::max(kPoolPerKind, m_lastLive)) {
        pool.append(live.row);
    } else {
        --m_rowWidgets;
        live.row->deleteLater();
    }
}

void VirtualColumn::measure(int index)
{
    const VirtualEntry &entry = m_entries[index];
    auto it = m_live.find(entry.key);
    if (it != m_live.end() && it->kind != entry.kind) {
        releaseRow(entry.key);
        it = m_live.end();
    }
    if (it == m_live.end()) {
        QWidget *row = takeRow(entry.kind);
        m_rows->bindRow(row, index);
        it = m_live.insert(entry.key, Live{row, entry.kind, false, true});
    } else if (it->bind) {
        // A row on screen bound again repaints where the layout puts it: marked at its old place,
        // it would keep the viewport from moving the other rows' pixels.
        if (m_inLayout && !it->row->isHidden() && it->row->updatesEnabled()) {
            it->row->setUpdatesEnabled(false);
            m_quiet.append(it->row);
        }
        m_rows->bindRow(it->row, index);
        it->bind = false;
        it->measure = true;
    }
    if (!it->measure && m_exact[index])
        return;
    QWidget *row = it->row;
    int h = row->hasHeightForWidth() ? row->heightForWidth(m_width) : row->sizeHint().height();
    h = std::max(0, std::clamp(h, row->minimumHeight(), row->maximumHeight()));
    setHeight(index, h);
    m_exact[index] = 1;
    m_known.insert(entry.key, Known{h, m_width});
    it->measure = false;
}

// Makes and measures the rows near the view, outward from the pivot (the entry that keeps its
// place; the one at viewTop when it is not near the view). Heights that change above the pivot
// move viewTop with it, so the pivot keeps its place on screen.
void VirtualColumn::realise(double &viewTop, int pivot)
{
    const int n = count();
    const int vh = viewportHeight();
    if (n == 0 || vh <= 0 || m_width <= 0)
        return;
    if (pivot < 0 || pivot >= n || topOf(pivot + 1) < viewTop - m_cache || topOf(pivot) > viewTop + vh + m_cache)
        pivot = indexAt(viewTop);
    measure(pivot);
    const double hi = viewTop + vh + m_cache;
    for (int i = pivot + 1; i < n && topOf(i) < hi; ++i)
        measure(i);
    for (int i = pivot - 1; i >= 0 && topOf(i + 1) > viewTop - m_cache; --i) {
        const int before = m_height[i];
        measure(i);
        viewTop += m_height[i] - before;
    }
}

void VirtualColumn::setAnchorFromView(double viewTop)
{
    const int a = indexAt(viewTop);
    if (a < 0) {
        m_anchorKey.clear();
        return;
    }
    m_anchorKey = m_entries[a].key;
    m_anchorTop = double(topOf(a)) - viewTop;
}

void VirtualColumn::relayout()
{
    if (m_inLayout) {
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    bool moved = false, dims = false;
    do {
        m_layoutAgain = false;
        const int vw = width();
        const int vh = viewportHeight();
        if (vw != m_width) {
            m_width = vw;
            std::fill(m_exact.begin(), m_exact.end(), 0);
            for (Live &live : m_live)
                live.measure = true;
        }
        const int n = count();
        const int anchor = m_anchorKey.isEmpty() ? -1 : indexOf(m_anchorKey);
        double viewTop = anchor >= 0 ? double(topOf(anchor)) - m_anchorTop : viewTopFor(m_offset);
        const Metrics before = m_laidOut ? m_metrics : Metrics{};
        double offset = 0, lo = 0, hi = 0;
        int pivot = anchor;
        // Rows already far from where the view goes return to the pool first, so the rows made
        // next reuse them instead of new widgets (a jump of a screen or more).
        if (m_laidOut && vh > 0)
            releaseAway(viewTop, vh);
        for (int pass = 0; pass < 8; ++pass) {
            realise(viewTop, pivot);
            offset = offsetFor(viewTop);
            lo = std::min(0.0, offsetFor(0));
            hi = std::max(0.0, offsetFor(double(contentHeight() - vh)));
            double want = offset;
            if (vh > 0 && m_policy) {
                const Metrics after{offset, lo, hi, vh};
                const bool changed = after.minExtent != before.minExtent || after.maxExtent != before.maxExtent
                                     || after.viewport != before.viewport;
                if (changed || !m_laidOut)
                    if (const std::optional<double> chosen = m_policy(before, after, isScrolling() || m_userScrolling))
                        want = *chosen;
            }
            want = std::clamp(want, lo, hi);
            if (std::abs(want - offset) < 0.001)
                break;
            viewTop = viewTopFor(want);
            offset = want;
            pivot = -1;
        }

        releaseAway(viewTop, vh);
        scrollRows(viewTop);
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
            const int i = indexOf(it.key());
            const QRect box(0, int(std::lround(double(topOf(i)) - viewTop)), m_width, m_height[i]);
            if (it->row->geometry() != box)
                it->row->setGeometry(box);
            if (it->row->isHidden())
                it->row->show();
        }

        const Metrics now{offset, lo, hi, vh};
        moved = moved || now.offset != m_metrics.offset;
        dims = dims || now.minExtent != m_metrics.minExtent || now.maxExtent != m_metrics.maxExtent
               || now.viewport != m_metrics.viewport;
        m_offset = offset;
        m_metrics = now;
        if (n > 0)
            setAnchorFromView(viewTop);
        else
            m_anchorKey.clear();
        if (vh > 0)
            m_laidOut = true;
        m_lastLive = int(m_live.size());
        placeBar();
    } while (m_layoutAgain);
    m_inLayout = false;
    for (const QPointer<QWidget> &row : std::exchange(m_quiet, {}))
        if (row)
            row->setUpdatesEnabled(true);
    if (dims)
        emit metricsChanged();
    if (moved)
        emit offsetChanged(m_offset);
}

// When the rows shown move by one distance (the view scrolled, or rows came or went above them),
// the viewport moves them together: an opaque one keeps their pixels, and only what the move
// uncovers is painted. Rows that move otherwise (those below an insertion) are placed after.
void VirtualColumn::scrollRows(double viewTop)
{
    if (!m_viewport->testAttribute(Qt::WA_OpaquePaintEvent) || !m_viewport->isVisible())
        return;
    QVarLengthArray<std::pair<int, int>, 32> moves; // distance, rows
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        if (it->row->isHidden())
            continue;
        const int by = int(std::lround(double(topOf(indexOf(it.key()))) - viewTop)) - it->row->y();
        const auto same = std::find_if(moves.begin(), moves.end(), [by](const auto &m) { return m.first == by; });
        if (same != moves.end())
            ++same->second;
        else
            moves.append({by, 1});
    }
    const auto most = std::max_element(moves.cbegin(), moves.cend(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    if (most != moves.cend() && most->first != 0) {
        auto *viewport = static_cast<Viewport *>(m_viewport);
        viewport->scrolling = true;
        viewport->scroll(0, most->first);
        viewport->scrolling = false;
    }
}

// Rows far from the view go back to the pool; the one holding the focus stays.
void VirtualColumn::releaseAway(double viewTop, int vh)
{
    const QWidget *focus = window()->focusWidget();
    const double keepFrom = viewTop - m_cache, keepTo = viewTop + vh + m_cache;
    QStringList away;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int i = indexOf(it.key());
        const bool near = vh > 0 && i >= 0 && topOf(i + 1) > keepFrom && topOf(i) < keepTo;
        if (!near && !(focus && it->row->isAncestorOf(focus)) && it->row != focus)
            away.append(it.key());
    }
    for (const QString &key : std::as_const(away))
        releaseRow(key);
}

void VirtualColumn::placeBar()
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar);
    m_bar->setGeometry(width() - extent, 0, extent, height());
    m_settingBar = true;
    m_bar->setRange(int(std::floor(m_metrics.minExtent)), int(std::ceil(m_metrics.maxExtent)));
    m_bar->setPageStep(std::max(1, m_metrics.viewport));
    m_bar->setValue(int(std::lround(m_offset)));
    m_settingBar = false;
    m_bar->setVisible(m_metrics.maxExtent - m_metrics.minExtent > 0.5);
    m_bar->raise();
    placeViewport();
}

// ---- scrolling ----

bool VirtualColumn::isScrolling() const
{
    return (m_anim && m_anim->state() == QAbstractAnimation::Running) || m_bar->isSliderDown();
}

void VirtualColumn::moveTo(double offset)
{
    // The entry that held the view moves by exactly the distance scrolled.
    if (m_laidOut && indexOf(m_anchorKey) >= 0)
        m_anchorTop -= offset - m_offset;
    else if (count() > 0 && viewportHeight() > 0)
        setAnchorFromView(viewTopFor(offset));
    else
        m_anchorKey.clear();
    m_offset = offset;
    relayout();
}

void VirtualColumn::stopAnimation()
{
    if (m_anim)
        m_anim->stop();
    m_anim = nullptr;
}

void VirtualColumn::viewAtSplit()
{
    stopAnimation();
    m_anchorKey.clear();
    m_offset = 0;
}

void VirtualColumn::jumpTo(double offset)
{
    stopAnimation();
    if (!m_laidOut) {
        m_offset = offset;
        m_anchorKey.clear();
        return;
    }
    const double to = std::clamp(offset, m_metrics.minExtent, m_metrics.maxExtent);
    if (to == m_offset)
        return;
    moveTo(to);
    emit scrollEnded();
}

QCoro::Task<> VirtualColumn::animateTo(double offset, Millis duration, const QEasingCurve &curve)
{
    stopAnimation();
    if (!m_laidOut || duration.count() <= 0) {
        jumpTo(offset);
        return untilGone(nullptr);
    }
    auto *anim = new QVariantAnimation(this);
    m_anim = anim;
    anim->setDuration(int(duration.count()));
    anim->setEasingCurve(curve);
    anim->setStartValue(m_offset);
    anim->setEndValue(offset);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { moveTo(std::clamp(v.toDouble(), m_metrics.minExtent, m_metrics.maxExtent)); });
    connect(anim, &QVariantAnimation::finished, this, [this] { emit scrollEnded(); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return untilGone(anim);
}

void VirtualColumn::userScrollBy(double delta)
{
    stopAnimation();
    const double to = std::clamp(m_offset + delta, m_metrics.minExtent, m_metrics.maxExtent);
    if (to == m_offset)
        return;
    emit userScrolled(to > m_offset ? 1 : -1);
    m_userScrolling = true;
    moveTo(to);
    m_userScrolling = false;
    emit scrollEnded();
}

void VirtualColumn::ensureVisible(int index, std::optional<std::pair<int, int>> part)
{
    if (index < 0 || index >= count())
        return;
    stopAnimation();
    const int vh = viewportHeight();
    if (!m_laidOut || vh <= 0 || m_width <= 0) {
        m_anchorKey = m_entries[index].key;
        m_anchorTop = 0;
        relayout();
        return;
    }
    measure(index);
    const int anchor = m_anchorKey.isEmpty() ? -1 : indexOf(m_anchorKey);
    const double viewTop = anchor >= 0 ? double(topOf(anchor)) - m_anchorTop : viewTopFor(m_offset);
    const double entryTop = double(topOf(index));
    double top = entryTop;
    double bottom = top + m_height[index];
    if (part && m_height[index] > vh) {
        top = entryTop + std::max(0, part->first);
        bottom = entryTop + std::min(part->second, m_height[index]);
    }
    // What a floating cover hides of the view's end is no place to show the entry in.
    const int shown = std::max(1, vh - m_covered);
    double target = viewTop;
    if (top < viewTop)
        target = top;
    else if (bottom > viewTop + shown)
        target = std::min(top, bottom - shown);
    m_anchorKey = m_entries[index].key;
    m_anchorTop = entryTop - target;
    const double before = m_offset;
    relayout();
    if (m_offset != before)
        emit scrollEnded();
}

// ---- questions ----

QWidget *VirtualColumn::rowFor(const QString &key) const
{
    const auto it = m_live.constFind(key);
    return it == m_live.constEnd() ? nullptr : it->row;
}

std::optional<QRect> VirtualColumn::entryRect(int index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    const auto it = m_live.constFind(m_entries[index].key);
    if (it == m_live.constEnd())
        return std::nullopt;
    return it->row->geometry();
}

int VirtualColumn::firstBuilt() const
{
    int first = -1;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int i = indexOf(it.key());
        if (i >= 0 && (first < 0 || i < first))
            first = i;
    }
    return first;
}

int VirtualColumn::rowIndexOf(const QWidget *widget) const
{
    if (!widget || !m_viewport->isAncestorOf(widget))
        return -1;
    const QWidget *row = widget;
    while (row && row->parentWidget() != m_viewport)
        row = row->parentWidget();
    if (QWidget *owner = row ? satelliteOwner(row) : nullptr)
        row = owner;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        if (it->row == row)
            return indexOf(it.key());
    return -1;
}

// ---- events ----

void VirtualColumn::resizeEvent(QResizeEvent *)
{
    placeViewport();
    if (!coverCandidates().isEmpty())
        measureCovers();
    relayout();
}

void VirtualColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!coverCandidates().isEmpty())
        measureCovers();
}

void VirtualColumn::measureCovers()
{
    int covered = 0;
    if (isVisible()) {
        QWidget *top = window();
        const QRect mine(mapTo(top, QPoint(0, 0)), size());
        for (const Cover &candidate : coverCandidates()) {
            QWidget *cover = candidate.widget;
            if (!cover || !cover->isVisible() || cover->window() != top || isAncestorOf(cover)
                || cover->isAncestorOf(this))
                continue;
            const QRect box(cover->mapTo(top, QPoint(0, 0)), cover->size());
            if (box.left() > mine.right() || box.right() < mine.left() || box.top() > mine.bottom()
                || box.bottom() < mine.top())
                continue;
            covered = std::max(covered, std::min(mine.height(), mine.bottom() - box.top() + 1));
        }
    }
    if (covered == m_covered)
        return;
    m_covered = covered;
    relayout();
}

void VirtualColumn::focusInEvent(QFocusEvent *event)
{
    const bool back = event->reason() == Qt::BacktabFocusReason;
    if (event->reason() == Qt::TabFocusReason || back) {
        // On to the first (last) row on screen that takes the focus.
        QList<std::pair<int, QWidget *>> shown;
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
            const int i = indexOf(it.key());
            const QRect box = it->row->geometry();
            if (i >= 0 && box.bottom() >= 0 && box.top() < viewportHeight())
                shown.append({i, it->row});
        }
        std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        if (back)
            std::reverse(shown.begin(), shown.end());
        for (const auto &[index, row] : std::as_const(shown)) {
            const QList<QWidget *> stops = stopsOf(row);
            if (!stops.isEmpty()) {
                (back ? stops.last() : stops.first())->setFocus(event->reason());
                return;
            }
        }
    }
    QWidget::focusInEvent(event);
}

void VirtualColumn::wheelEvent(QWheelEvent *event)
{
    double dy = 0;
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kWheelLine;
    if (dy == 0) {
        event->ignore();
        return;
    }
    userScrollBy(dy);
    event->accept();
}

void VirtualColumn::keyPressEvent(QKeyEvent *event)
{
    const int page = std::max(kLineStep, viewportHeight() - kLineStep);
    switch (event->key()) {
    case Qt::Key_PageDown:
        userScrollBy(page);
        break;
    case Qt::Key_PageUp:
        userScrollBy(-page);
        break;
    case Qt::Key_Down:
        userScrollBy(kLineStep);
        break;
    case Qt::Key_Up:
        userScrollBy(-kLineStep);
        break;
    case Qt::Key_Home:
        userScrollBy(m_metrics.minExtent - m_offset);
        break;
    case Qt::Key_End:
        userScrollBy(m_metrics.maxExtent - m_offset);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool VirtualColumn::eventFilter(QObject *watched, QEvent *event)
{
    // A row asked for another size: measure the rows again and lay out only when one changed.
    if (watched == m_viewport && event->type() == QEvent::LayoutRequest)
        measureRows();
    return QWidget::eventFilter(watched, event);
}

void VirtualColumn::measureRows()
{
    if (m_inLayout || m_width <= 0)
        return;
    bool changed = false;
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        const int i = indexOf(it.key());
        QWidget *row = it->row;
        int h = row->hasHeightForWidth() ? row->heightForWidth(m_width) : row->sizeHint().height();
        h = std::max(0, std::clamp(h, row->minimumHeight(), row->maximumHeight()));
        if (i >= 0 && h != m_height[i]) {
            it->measure = true;
            changed = true;
        }
    }
    if (changed)
        relayout();
}

bool VirtualColumn::focusNextPrevChild(bool next)
{
    // Tab walks the entries in their order, making rows as it goes.
    QWidget *focus = window()->focusWidget();
    const int at = rowIndexOf(focus);
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const QList<QWidget *> here = stopsOf(rowFor(m_entries[at].key));
    const qsizetype pos = here.indexOf(focus);
    const qsizetype step = next ? pos + 1 : pos - 1;
    if (pos >= 0 && step >= 0 && step < here.size()) {
        here[step]->setFocus(reason);
        return true;
    }
    const int dir = next ? 1 : -1;
    for (int i = at + dir, steps = 0; i >= 0 && i < count() && steps < 64; i += dir, ++steps) {
        ensureVisible(i);
        QWidget *row = rowFor(m_entries[i].key);
        if (!row)
            continue;
        const QList<QWidget *> stops = stopsOf(row);
        if (!stops.isEmpty()) {
            (next ? stops.first() : stops.last())->setFocus(reason);
            return true;
        }
    }
    // Past the last entry (or before the first): the next stop outside the column, in the order
    // the route's own Tab follows. A page reads as it is laid out, whatever order its widgets were
    // made in; a dialog or sheet keeps its focus chain.
    if (const Route *route = Route::of(this);
        route && !route->isOverlay() && focusInReadingOrder(route->readingScope(), next))
        return true;
    QWidget *w = this;
    for (int steps = 0; steps < 100000; ++steps) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this)
            break;
        const Route *route = Route::of(this);
        if (!isAncestorOf(w) && w->window() == window() && Route::of(w) == route
            && isTabStopWithin(w, route ? static_cast<const QWidget *>(route) : window())) {
            w->setFocus(reason);
            return true;
        }
    }
    return true;
}

} // namespace ruvo
