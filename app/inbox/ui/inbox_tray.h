#pragma once
// The Inbox pane (desktop and mid layouts) and the Inbox tab (phone): the device's inbox model and
// the account's needs-you store in one list. It keeps the model current, holds the row order
// still while the user points at it or works in it, moves focus with the arrow, Home and End keys
// and tells the store which item is open. The list is virtual: only the rows near the view are
// widgets, so thousands of open mentions cost what a screenful does.

#include "base/clock.h"
#include "base/notifier.h"
#include "inbox/haptics.h"
#include "inbox/inbox_model.h"
#include "inbox/needs_you_store.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_row_views.h"
#include "inbox/ui/inbox_strip.h"
#include "inbox/ui/needs_you_row_view.h"
#include "inbox/ui/needs_you_views.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace ruvo {

class VirtualColumn;
struct InboxTrayItem;
struct InboxTrayTask;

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
    // The widget of a row (or of the desk-clear card, end cap, now line, plan header) while it is
    // near the view; none further away.
    QWidget *rowFor(const QString &key) const;
    VirtualColumn *list() const { return m_list; }
    InboxHeader *header() const { return m_header; }
    NeedsYouToastView *toastView() const { return m_toast; }
    NeedsYouDeskClear *deskClearView() const;
    NeedsYouEndCap *endCap() const;
    InboxGroupHeader *planHeader() const;
    InboxStrip *strip() const { return m_strip; }
    // How many times the list was handed new entries: once per change of the rows it lists, not
    // per redraw (tests read it).
    int listings() const { return m_listings; }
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
    class Rows;
    friend class Rows;

    // What the list's entries were made from: while it is the same, a redraw binds the rows on
    // screen again and makes no entry anew.
    struct Built {
        quint64 model = 0;                  // the model's generation
        const NeedsYouView *view = nullptr; // held in m_shownView, so no other view has its address
        bool foldOlder = false;
        bool foldLater = false;
        bool foldDone = false;
        bool catchUpOpen = false;
        friend bool operator==(const Built &, const Built &) = default;
    };
    // Where each run of needs-you rows starts in the row order (-1: not listed).
    struct Runs {
        int open = -1;
        int older = -1;
        int later = -1;
        int done = -1;
    };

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
    void moveBy(int d);
    // The key of the list row holding the focus, or empty.
    QString focusedRowKey() const;
    void goTo(qsizetype index);
    // The list's entries for the state now, the sections in screen order, with the row order; the
    // list keeps its entries when their keys are the same.
    void makeEntries(std::shared_ptr<const NeedsYouView> view, const Built &built);
    // The trimmed display name of a user of the snapshot, else the username.
    std::optional<QString> nameOf(const QString &userId) const;
    void openMyWork();
    void placeToast();
    // While the toast offers Undo, Tab from the list's stop holding the focus goes to the Undo
    // first; Tab, Shift+Tab and Esc there, or the toast going, give the focus back to that stop.
    void followToastAnchor(QWidget *now);
    // step: -1 back to the anchor (Shift+Tab), 0 to it (Esc, time-out), +1 on past it (Tab).
    void returnFromUndo(int step);
    const InboxTrayItem *itemOf(const QString &key) const;

    Inputs m_in;
    Clock &m_clock;
    Timers &m_timers;
    const InboxMetrics &m_metrics;
    InboxModel m_model;
    quint64 m_modelGeneration = 0;
    std::optional<InboxOrder> m_held;
    bool m_hovering = false;
    bool m_focusInside = false;
    // Undo pressed from the keyboard: the tray holds the keys while the toast goes, and gives them
    // to the row that comes back.
    QString m_undoFocusKey;
    // The list stop the Undo is reached from and returns to, with its row's key for when that
    // row is bound to another entry meanwhile; the Undo is offered by Tab once per toast.
    QPointer<QWidget> m_toastAnchor;
    QString m_toastAnchorKey;
    std::optional<NeedsYouToast> m_toastShown;
    bool m_undoVisited = false;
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

    QVBoxLayout *m_outer = nullptr;
    InboxHeader *m_header = nullptr;
    std::unique_ptr<Rows> m_rows;
    VirtualColumn *m_list = nullptr;
    // The model and the store's view the entries point into, held while they are shown.
    InboxModel m_shownModel;
    std::shared_ptr<const NeedsYouView> m_shownView;
    std::vector<InboxTrayItem> m_items;
    std::vector<InboxTrayTask> m_plan;
    std::optional<Built> m_built;
    Runs m_runs;
    // The row order of the list's entries.
    QStringList m_listOrder;
    int m_listings = 0;
    InboxEmptyState *m_empty = nullptr;
    InboxStrip *m_strip = nullptr;
    NeedsYouToastView *m_toast = nullptr;
    QStringList m_rowOrder;
};

} // namespace ruvo
