#pragma once
// The inbox line of one needs-you group: who wants the member, where, for what and when, with
// the three moves on it: open (or reply, or call back), done and later. On the desktop the moves
// show over the row while it is hovered or focused; on the phone they are reached by swiping and
// by a long press. A ghost (the item was just finished elsewhere) cross-fades in with its Undo.

#include "base/guard.h"
#include "base/time.h"
#include "inbox/haptics.h"
#include "inbox/later_choices.h"
#include "inbox/needs_you_records.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_row_views.h"
#include "kit/ui/popup_menu.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class QVariantAnimation;
class QTimer;

namespace ruvo {

class NeedsYouStore;

class NeedsYouRowView : public InboxRowFrame {
    Q_OBJECT
public:
    struct Hooks {
        InboxOpen onOpen;                                  // the tray's open
        std::function<void(const NeedsYouGroup &)> onDone; // the tray's done-and-next
        Haptics *haptics = nullptr;
    };

    NeedsYouRowView(const InboxMetrics &metrics, Hooks hooks, QWidget *parent = nullptr);
    ~NeedsYouRowView() override;

    // What the tray hands the row on each redraw.
    void set(const NeedsYouGroup &group, NeedsYouStore *store, Timestamp now, const std::optional<NeedsYouGhost> &ghost,
             const std::optional<QString> &ghostName, bool selected);
    const NeedsYouGroup &group() const { return m_group; }
    // The row leaves its item (a list reuses it for another): its menu closes, a swipe or fade
    // under way ends, a sheet still open acts on nothing, and the next item shows without a fade.
    void forget();

    // The reply move: "Call back" for a missed call, else "Reply".
    InboxItemIntent replyIntent() const;
    QString replyLabel() const;
    // "Back early" when the row woke early, else the group's kind label.
    QString kindLine() const;
    // The back label of a Later row with a time, else the row time of its last activity.
    QString timeLabel() const;
    QString ghostLine() const;
    bool showsGhost() const { return m_ghost.has_value(); }
    // 0 the item body, 1 the ghost body, in between while cross-fading.
    qreal ghostFade() const;

    // The hover actions (desktop); visible while hovered, focused inside or the Later menu is open.
    QWidget *hoverActions() const { return m_actions; }
    bool isMenuOpen() const { return m_menu != nullptr; }
    PopupMenu *laterMenu() const { return m_menu; }
    bool wakeOnReply() const { return m_wakeOnReply; }
    // Opens the Later menu, or closes it when open.
    void toggleLaterMenu();

    // Assistive-technology actions: none while a ghost shows.
    QStringList accessibleActionNames() const;
    void runAccessibleAction(const QString &name);

    // Phone moves.
    void openLaterSheet();
    void openActionsSheet();
    qreal swipeProgress() const { return m_swipeProgress; }
    qreal swipeOffset() const { return m_swipeOffset; }
    int swipeGeneration() const { return m_swipeGeneration; }
    bool swipeReached() const { return m_swipeReached; }
    bool canSwipe() const;

    // The spoken label (item or ghost).
    QString semantics() const;

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    // Each checks the row is still shown after every wait.
    static QCoro::Task<> laterSwipe(QPointer<NeedsYouRowView> row, QDateTime now);
    static QCoro::Task<> laterFromSheet(QPointer<NeedsYouRowView> row, QDateTime now);
    static QCoro::Task<> actionsSheet(QPointer<NeedsYouRowView> row);
    void open(InboxItemIntent intent);
    void done();
    void snooze(const LaterAnswer &answer);
    void refreshActions();
    void placeActions();
    void paintItem(QPainter &p, const QRectF &r, qreal opacity);
    void paintGhost(QPainter &p, const QRectF &r, qreal opacity);
    void paintBand(QPainter &p);
    void setSwipe(qreal offset);
    void endSwipe(bool confirmed);
    void slideBack();
    void setGhostAction();
    QDateTime nowLocal() const { return m_now.toLocal(); }

    Hooks m_hooks;
    // Lapses when the row leaves its item: what a sheet answers later is dropped.
    Generation m_shown;
    bool m_fresh = true; // no item shown since it was made or left its last one
    NeedsYouGroup m_group;
    NeedsYouStore *m_store = nullptr;
    Timestamp m_now;
    std::optional<NeedsYouGhost> m_ghost;
    std::optional<QString> m_ghostName;
    bool m_wokeEarly = false;

    QWidget *m_actions = nullptr;
    InboxIconButton *m_replyButton = nullptr;
    QPointer<PopupMenu> m_menu;
    bool m_wakeOnReply = true;
    QMetaObject::Connection m_focusWatch;

    QVariantAnimation *m_fade = nullptr;
    QVariantAnimation *m_slide = nullptr;

    // Swipe (phone).
    qreal m_swipeProgress = 0;
    bool m_swipeReached = false;
    int m_swipeGeneration = 0;
    qreal m_swipeOffset = 0;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
    bool m_swipeBusy = false; // the Later sheet of a swipe is open
    QTimer *m_longPress = nullptr;
    bool m_longPressed = false;
};

} // namespace ruvo
