#pragma once
// The folded desktop tray: one icon row per inbox item, in the tray's order, with the count of new
// items on top. Every icon row is a full inbox row (hover, focus, keyboard, selection, tooltip).
// The column is virtual: only the rows near the view are widgets.

#include "inbox/inbox_model.h"
#include "inbox/needs_you_records.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_row_views.h"

#include <QHash>
#include <QWidget>
#include <memory>
#include <vector>

namespace ruvo {

struct InboxStripData {
    QList<NeedsYouGroup> needsYou; // open groups, view order; empty without needs-you state
    int newCount = 0;
    std::optional<QString> picked; // row key of the picked needs-you item
    InboxModel model;
    std::optional<QString> selection;
};

// "1 new item", "120 new items".
QString inboxSlotSpoken(int count);

class InboxSlotBadge : public QWidget {
    Q_OBJECT
public:
    InboxSlotBadge(const InboxMetrics &metrics, QWidget *parent = nullptr);
    void setCount(int count);
    QString text() const { return m_count > 99 ? QStringLiteral("99+") : QString::number(m_count); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    InboxMetrics m_metrics;
    int m_count = 0;
};

class VirtualColumn;

class InboxStrip : public QWidget {
    Q_OBJECT
public:
    InboxStrip(const InboxMetrics &metrics, InboxOpen onOpen, std::function<void()> onToggleFold, bool bounded,
               QWidget *parent = nullptr);
    ~InboxStrip() override;

    void setData(const InboxStripData &data);
    // Row keys in screen order: status, "dm:", "ny:" + row key, "channel:".
    const QStringList &order() const { return m_order; }
    // The row of an item while it is near the view; none further away.
    InboxRowFrame *rowFor(const QString &key) const;
    InboxSlotBadge *slotBadge() const { return m_badge; }
    VirtualColumn *list() const { return m_list; }
    // Brings the item's row into view (by the smallest move) and returns it.
    InboxRowFrame *showRow(const QString &key);

    struct Item;

private:
    class Rows;

    InboxMetrics m_metrics;
    InboxOpen m_onOpen;
    std::unique_ptr<Rows> m_rows;
    VirtualColumn *m_list = nullptr;
    InboxSlotBadge *m_badge = nullptr;
    QList<NeedsYouGroup> m_needsYou; // what the needs-you entries point into
    std::vector<Item> m_items;
    QHash<QString, int> m_itemIndex;
    QStringList m_order;
};

} // namespace ruvo
