#pragma once
// The folded desktop tray: one icon row per inbox item, in the tray's order, with the count of new
// items on top. Every icon row is a full inbox row (hover, focus, keyboard, selection, tooltip).

#include "inbox/inbox_model.h"
#include "inbox/needs_you_records.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_row_views.h"

#include <QHash>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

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

class InboxStrip : public QWidget {
    Q_OBJECT
public:
    InboxStrip(const InboxMetrics &metrics, InboxOpen onOpen, std::function<void()> onToggleFold, bool bounded,
               QWidget *parent = nullptr);

    void setData(const InboxStripData &data);
    // Row keys in screen order: status, "dm:", "ny:" + row key, "channel:".
    const QStringList &order() const { return m_order; }
    InboxRowFrame *rowFor(const QString &key) const { return m_rows.value(key); }
    InboxSlotBadge *slotBadge() const { return m_badge; }

private:
    InboxRowFrame *rowWidget(const QString &key);

    InboxMetrics m_metrics;
    InboxOpen m_onOpen;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_layout = nullptr;
    InboxSlotBadge *m_badge = nullptr;
    QHash<QString, InboxRowFrame *> m_rows;
    QStringList m_order;
};

} // namespace ruvo
