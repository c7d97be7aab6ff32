/*
 * Lays items out left to right and starts a new line when the next one no longer fits. Measuring
 * and placing share one routine, arrange(): heightForWidth() runs it without moving anything, and
 * setGeometry() runs it again to set each item's rectangle, so the height promised for a width
 * matches the placement. sizeHint() instead adds everything up as a single line, and minimumSize()
 * takes the largest item minimum. Empty items, such as hidden widgets, take neither width nor gap
 * in these sums.
 */
#include "kit/ui/wrap_row.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace ruvo {

WrapRow::WrapRow(int spacing, QWidget *parent) : WrapRow(spacing, spacing, Qt::AlignTop, parent) {}

WrapRow::WrapRow(int spacing, int lineSpacing, Qt::Alignment lineAlignment, QWidget *parent)
    : QLayout(parent), m_gap(spacing), m_lineGap(lineSpacing), m_lineAlignment(lineAlignment)
{
    setContentsMargins(0, 0, 0, 0);
}

namespace {

// A wrapping label hints at a narrower, squarer box; on a line its text takes its one-line width.
QSize naturalSize(QLayoutItem *item)
{
    QSize s = item->sizeHint();
    if (auto *label = qobject_cast<QLabel *>(item->widget()); label && label->wordWrap()) {
        const QMargins m = label->contentsMargins();
        // Text of 120 px with contents margins of 2 on both sides and a label margin of 3 asks for
        // 120 + 4 + 6 + 1 = 131 px.
        s.setWidth(label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 2 * label->margin()
                   + 1);
    }
    return s;
}

// Caps the natural width at the line width first, then asks for the height at that capped width: a
// 300 px label in a 200 px row becomes 200 wide and as tall as its text wrapped at 200.
QSize sizeAt(QLayoutItem *item, int width)
{
    QSize s = naturalSize(item).boundedTo(QSize(width, QWIDGETSIZE_MAX));
    if (item->hasHeightForWidth())
        s.setHeight(item->heightForWidth(s.width()));
    return s;
}

} // namespace

// The layout owns its items. takeAt(0) answers null once the list is empty, which ends the loop.
WrapRow::~WrapRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem *item) { m_items.append(item); }

int WrapRow::count() const { return int(m_items.size()); }

// value() gives null for an index out of range, which is how code walking a layout finds its end.
QLayoutItem *WrapRow::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *WrapRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrapRow::expandingDirections() const { return {}; }

void WrapRow::setSpread(bool spread)
{
    m_spread = spread;
    invalidate();
}

bool WrapRow::hasHeightForWidth() const { return true; }

int WrapRow::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

void WrapRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

// One line when there is room for it.
QSize WrapRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = naturalSize(item);
        width += size.width() + (shown++ ? m_gap : 0);
        height = std::max(height, size.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

// The widest item: everything else wraps.
QSize WrapRow::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int WrapRow::arrange(const QRect &rect, bool place) const
{
    // At least 1, so a row narrower than its margins still gives items a positive width to be
    // measured at.
    const int width = std::max(1, rect.width());
    int y = rect.y();
    QList<std::pair<QLayoutItem *, QSize>> line;
    int x = 0;
    int tallest = 0;
    const auto finish = [&] {
        int left = rect.x();
        const qsizetype gaps = line.size() - 1;
        // x is the line's width with its normal gaps. Three 80 px items with gaps of 10 make 260;
        // in 301 px that leaves 41 spare, 20 more per gap by whole division, and the odd pixel
        // goes before the last item.
        const int spare = m_spread && gaps > 0 ? std::max(0, width - x) : 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto &[item, size] = line[i];
            const int down = m_lineAlignment & Qt::AlignVCenter ? (tallest - size.height()) / 2 : 0;
            // The last item ends at the right edge whatever the rounding.
            const int at = gaps > 0 && i == gaps && spare > 0 ? rect.x() + width - size.width() : left;
            if (place)
                item->setGeometry(QRect(QPoint(at, y + down), size));
            left += size.width() + m_gap + (gaps > 0 ? int(spare / gaps) : 0);
        }
        y += tallest;
        line.clear();
        x = 0;
        tallest = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = sizeAt(item, width);
        // The first item of a line is accepted whatever its width; without the empty check an
        // oversized one would close a line that holds nothing.
        if (!line.isEmpty() && x + m_gap + size.width() > width) {
            finish();
            y += m_lineGap;
        }
        x += (line.isEmpty() ? 0 : m_gap) + size.width();
        tallest = std::max(tallest, size.height());
        line.append({item, size});
    }
    // The loop closes a line only when a following item overflows it, so the last line is closed
    // here, with no line gap added below it.
    if (!line.isEmpty())
        finish();
    return y - rect.y();
}

} // namespace ruvo
