#pragma once
// My work: the tasks assigned to the member and the decisions that wait on them or on others, in
// titled sections, from the account's needs-you store. A dialog over the workspace on the
// desktop, a full-screen page on the phone; picking a row closes it, then opens the item.

#include "base/clock.h"
#include "base/notifier.h"
#include "inbox/inbox_targets.h"
#include "inbox/ui/inbox_row_frame.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class NeedsYouStore;

// One task or decision.
class MyWorkRow : public InboxRowFrame {
    Q_OBJECT
public:
    MyWorkRow(const InboxMetrics &metrics, RuvoGlyph glyph, const QString &title, const QString &meta, bool overdue,
              std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &title() const { return m_title; }
    const QString &meta() const { return m_meta; }
    bool isOverdue() const { return m_overdue; }
    // What the row opens: its kind and record id.
    const QString &key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }

private:
    QString m_key;
    RuvoGlyph m_glyph;
    QString m_title;
    QString m_meta;
    bool m_overdue;
};

class MyWorkView : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const InboxItemTarget &)>;
    static inline const QString kNotLoaded = QStringLiteral("My work is not loaded yet.");
    static inline const QString kNothing = QStringLiteral("Nothing is assigned to you or waiting on you.");

    // Follows the store (keeping it awake) while it lives.
    MyWorkView(std::shared_ptr<NeedsYouStore> store, QList<Channel> channels, InboxDensity density, Open onOpen,
               const Clock &clock, QWidget *parent = nullptr);

    // Run by the back or close button.
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    void setOnOpen(Open onOpen) { m_onOpen = std::move(onOpen); }

    // The centred text, or "" while the list shows.
    QString message() const { return m_message; }
    // Section titles and rows in screen order ("section:Overdue", "row:<title>").
    QStringList shown() const;
    MyWorkRow *rowTitled(const QString &title) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();

    std::shared_ptr<NeedsYouStore> m_store;
    ChangeNotifier::Listener m_listener;
    QList<Channel> m_channels;
    const InboxMetrics &m_metrics;
    Open m_onOpen;
    std::function<void()> m_onClose;
    const Clock &m_clock;
    QString m_message;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<QWidget *> m_items;
};

// Shows My work over context's window and completes when it closes.
QCoro::Task<> showMyWork(QWidget *context, QList<Channel> channels, InboxDensity density, MyWorkView::Open onOpen,
                         std::shared_ptr<NeedsYouStore> store, const Clock &clock);

} // namespace ruvo
