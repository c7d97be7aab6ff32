#pragma once
// The Inbox pane (desktop and mid layouts) and the Inbox tab (phone): the device's inbox model and
// the account's needs-you store in one list. It keeps the model current, holds the row order
// still while the user points at it or works in it, moves focus with the arrow, Home and End keys
// and tells the store which item is open.

#include "base/clock.h"
#include "base/notifier.h"
#include "inbox/haptics.h"
#include "inbox/inbox_model.h"
#include "inbox/needs_you_store.h"
#include "inbox/ui/inbox_kit.h"
#include "inbox/ui/inbox_row_views.h"
#include "inbox/ui/inbox_strip.h"
#include "inbox/ui/needs_you_row_view.h"
#include "inbox/ui/needs_you_views.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class InboxTray : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        WorkspaceSnapshot *snapshot = nullptr;
        InboxDensity density = InboxDensity::desktop;
        InboxOpen onTarget;
        bool folded = false;
        std::function<void()> onToggleFold; // none on the phone
        std::optional<QString> selection;
        std::optional<QString> selectedRowKey;
        std::shared_ptr<NeedsYouStore> store;
        // Feedback requests on the phone; none asks for nothing.
        Haptics *haptics = nullptr;
    };

    InboxTray(Inputs inputs, Clock &clock, Timers &timers, QWidget *parent = nullptr);
    ~InboxTray() override;

    // The shell rebuilding the tray with new inputs.
    void setInputs(Inputs inputs);

    const InboxModel &model() const { return m_model; }
    const QStringList &rowOrder() const { return m_rowOrder; }
    QWidget *rowFor(const QString &key) const;
    InboxHeader *header() const { return m_header; }
    NeedsYouToastView *toastView() const { return m_toast; }
    NeedsYouDeskClear *deskClearView() const { return m_deskClear; }
    NeedsYouEndCap *endCap() const { return m_endCap; }
    InboxGroupHeader *planHeader() const { return m_planHeader; }
    InboxStrip *strip() const { return m_strip; }
    bool isHolding() const;
    bool storeLive() const;
    const std::shared_ptr<NeedsYouStore> &followed() const { return m_followed; }
    std::optional<QString> picked() const;
    // Nothing waits, no open or older item and no unread direct conversation (live store only).
    bool deskClear() const;

    // Done, then the next open item when the done one was the picked one.
    void doneAndNext(const NeedsYouGroup &group);
    void open(const InboxTarget &target);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void derive();
    void redraw();
    void scheduleRefresh();
    void watchOutbox();
    void startClock();
    void followStore();
    void storeChanged();
    void viewOpened();
    void release();
    std::optional<NeedsYouGroup> groupOf(const QString &rowKey) const;
    std::optional<QString> note() const;
    void moveBy(int d, bool toEnd);
    void goTo(qsizetype index, bool endEdge);
    template<typename View, typename Row>
    View *rowView(const Row &row);
    // The row widget kept under key, made when missing (or of another kind).
    template<typename View, typename Make>
    View *keep(const QString &key, Make make);
    NeedsYouRowView *needsYouRow(const QString &prefix, const NeedsYouGroup &group, const std::optional<QString> &pick,
                                 Timestamp now);
    NeedsYouFoldRow *foldRow(const QString &key, const QString &title, std::optional<QString> detail, bool expanded,
                             bool header, bool *flag);
    void addFoldHeader(NeedsYouFoldRow *row);
    // The trimmed display name of a user of the snapshot, else the username.
    std::optional<QString> nameOf(const QString &userId) const;
    void openMyWork();
    void placeToast();

    Inputs m_in;
    Clock &m_clock;
    Timers &m_timers;
    const InboxMetrics &m_metrics;
    InboxModel m_model;
    std::optional<InboxOrder> m_held;
    bool m_hovering = false;
    bool m_focusInside = false;
    QMetaObject::Connection m_focusWatch;
    bool m_refreshPending = false;
    Timer m_minute;
    ChangeNotifier::Listener m_snapshotListener;
    ChangeNotifier::Listener m_outboxListener;
    QPointer<MessageOutbox> m_outbox;
    ChangeNotifier::Listener m_storeListener;
    std::shared_ptr<NeedsYouStore> m_followed;
    qint64 m_clearsSeen = 0;
    std::optional<std::pair<QString, QString>> m_opened; // row key, channel id
    std::optional<QString> m_viewingKey;
    bool m_catchUpOpen = false; // "Since you were here" opened from the clear desk
    bool m_foldOlder = false;
    bool m_foldLater = false;
    bool m_foldDone = false;
    QHash<QString, InboxItemTarget> m_taskTargets;

    QVBoxLayout *m_outer = nullptr;
    InboxHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_layout = nullptr;
    InboxEmptyState *m_empty = nullptr;
    InboxStrip *m_strip = nullptr;
    InboxNowLine *m_nowLine = nullptr;
    InboxGroupHeader *m_planHeader = nullptr;
    NeedsYouDeskClear *m_deskClear = nullptr;
    NeedsYouEndCap *m_endCap = nullptr;
    NeedsYouToastView *m_toast = nullptr;
    QHash<QString, InboxRowFrame *> m_rows;
    QList<QWidget *> m_headers; // built anew with each redraw
    QStringList m_rowOrder;
};

} // namespace ruvo
