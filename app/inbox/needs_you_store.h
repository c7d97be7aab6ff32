#pragma once
// NeedsYouStore: the needs-you state of one account: whether the server offers the inbox, the
// latest /api/inbox snapshot, My work, the member's optimistic moves, rows someone just finished
// (ghosts), rows back early from Later and one toast. It derives the view every inbox screen
// shows and decides by itself when an open row counts as seen and when a Later row is due.
//
// It lives only while listened to: the first listener wakes it (subscriptions and a refresh),
// the last one puts it to sleep (every timer and subscription stops; the data stays). Every timer
// comes from the Timers it is given, the present from its Clock.
//
// One store per RuvoApi and account comes from NeedsYouStores::needsYouStoreFor; a store whose
// account changed is retired: it forgets its data, tells its listeners once and ignores whatever
// still arrives, and stays valid for as long as someone holds it.

#include "base/async.h"
#include "base/clock.h"
#include "base/notifier.h"
#include "inbox/my_work.h"
#include "inbox/needs_you_moves.h"
#include "inbox/needs_you_records.h"
#include "inbox/needs_you_source.h"
#include "kit/theme/slot_state.h"
#include "server/per_api_stores.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ruvo {

struct Services;

namespace platform {
class PlatformSettings;
}

class NeedsYouStore : public ChangeNotifier {
    Q_OBJECT
public:
    // Whether the window is in front; read at each seen tick.
    using FocusTest = std::function<bool()>;

    static constexpr Millis kSeenTick{250};
    static constexpr int kSeenTicks = 4;
    static constexpr Millis kRefreshQuiet{250};
    static constexpr Millis kWorkQuiet{1000};
    static constexpr Millis kToastLife{5000};
    static constexpr Millis kGhostLife{1200};
    static constexpr qint64 kOlderAfterUs = 1'209'600LL * 1'000'000; // 14 days
    static constexpr qint64 kLaterMaxWaitUs = 21'600'000'000LL;      // 6 hours
    // Groups of an inbox answer read in one turn of the event loop.
    static constexpr qsizetype kGroupsPerTurn = 200;

    // The focus test of platform settings: in front while resumed; true while none are known.
    static FocusTest focusOf(const platform::PlatformSettings *settings);

    NeedsYouStore(std::unique_ptr<RuvoApiNeedsYouSource> source, Clock &clock, Timers &timers, FocusTest focused,
                  QObject *parent = nullptr);
    ~NeedsYouStore() override;

    const RuvoApiNeedsYouSource &source() const { return *m_source; }
    NeedsYouAvailability availability() const { return m_availability; }
    const std::optional<NeedsYouSnapshot> &snapshot() const { return m_snapshot; }
    bool stale() const { return m_stale; }
    // Raised when a refresh sees the waiting count fall from above zero to zero.
    qint64 clearCount() const { return m_clearCount; }
    const std::optional<NeedsYouToast> &toast() const { return m_toast; }
    bool isAwake() const { return m_awake; }
    bool isRetired() const { return m_retired; }

    // Derived on first use after each change.
    const NeedsYouView &view() const;
    // The same view, for a holder that keeps it (and its groups) past the next change.
    std::shared_ptr<const NeedsYouView> sharedView() const;
    // The snapshot's counts while on with a snapshot, else zero counts.
    NeedsYouCounts counts() const;
    SlotState slot() const;
    // My work while on with a snapshot, else none.
    std::optional<MyWork> work() const;
    // The device's present on the server's clock (the device's own without a snapshot).
    Timestamp serverNow() const;
    // The row open in the inbox (or none); drives the seen rule.
    void viewing(const std::optional<NeedsYouGroup> &group);
    // The row came back from Later before its time.
    bool wokeEarly(const QString &rowKey) const { return m_woke.contains(rowKey); }

    // One coalesced inbox fetch; one My work fetch.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshWork();

    // ---- moves (needs_you_moves.cpp) ----
    // Started by the store's own seen rule.
    QCoro::Task<> markSeen(NeedsYouGroup group);
    QCoro::Task<> snooze(NeedsYouGroup group, Timestamp until, bool wakeOnReply);
    QCoro::Task<> markDone(NeedsYouGroup group);
    QCoro::Task<> undo(NeedsYouUndo undo);
    static std::optional<NeedsYouUndo> undoFor(const NeedsYouGhost &ghost);
    static std::optional<NeedsYouUndo> undoForDone(const NeedsYouGroup &group);

    // Ends a store whose account changed: tells its listeners once (on the next turn of the event
    // loop) and ignores everything afterwards.
    void retire();
    // Retires without telling anyone.
    void dispose();

protected:
    void firstListenerAttached() override;
    void lastListenerDetached() override;

private:
    using Move = detail::NeedsYouMove;
    using MoveKind = detail::NeedsYouMoveKind;

    void wake();
    void sleep();
    void notifyChange();
    QCoro::Task<> settle(bool forced);
    QCoro::Task<bool> checkAvailability();
    QCoro::Task<> refreshAndWork();
    QCoro::Task<bool> runFetches();
    QCoro::Task<> fetchOnce();
    void install(NeedsYouSnapshot snapshot, qint64 fetchNumber);
    void markStale();
    void turnOff();
    void onEnvelope(const json::Object &envelope);
    void onReconnect();
    void onInboxItem(const json::Object &envelope);
    void onInboxCount(const json::Object &envelope);
    void makeGhost(const QString &rowKey, const json::Object &group);
    void dropGhost(const QString &rowKey);
    void clearGhosts();
    void scheduleRefresh();
    void scheduleWork();
    void armLater();
    void armSeen();
    void stopSeen();
    void seenTick();
    // The view's open row with that key in state unseen, or none.
    std::optional<NeedsYouGroup> unseenOpenRow(const QString &rowKey) const;
    NeedsYouView deriveView() const;

    // moves
    bool isStoredMove(const QString &rowKey, quint64 serial) const;
    void answerMove(const QString &rowKey, const Move &move, const json::Object &answer);
    void applyAnswer(const json::Object &answer, const std::optional<QString> &batch);
    void showToast(QString text, std::optional<NeedsYouUndo> undo = std::nullopt);
    void hideToast();

    std::unique_ptr<RuvoApiNeedsYouSource> m_source;
    Clock &m_clock;
    Timers &m_timers;
    FocusTest m_focused;

    NeedsYouAvailability m_availability = NeedsYouAvailability::unknown;
    std::optional<NeedsYouSnapshot> m_snapshot;
    std::optional<MyWork> m_work;
    bool m_stale = false;
    bool m_awake = false;
    bool m_retired = false;
    bool m_toldRetired = false;

    qint64 m_epoch = 0;
    qint64 m_changeCount = 0;
    qint64 m_snapshotVersion = 0;
    qint64 m_fetchSequence = 0;
    qint64 m_checkGeneration = 0;
    qint64 m_workSequence = 0;
    qint64 m_clearCount = 0;
    quint64 m_moveSerial = 0;

    QHash<QString, Move> m_moves;
    QHash<QString, NeedsYouGhost> m_ghosts;
    QStringList m_ghostOrder; // the order the ghosts were made
    std::map<QString, Timer> m_ghostTimers;
    QSet<QString> m_woke;
    QHash<QString, QString> m_refusedSeen; // row key -> last activity (raw) of a refused seen
    std::optional<QString> m_viewingKey;
    std::optional<NeedsYouToast> m_toast;
    // The move whose Done the toast offers to undo: an earlier move answered later never takes it.
    quint64 m_toastMoveSerial = 0;

    struct SeenCount {
        QString rowKey;
        int ticks = 0;
        QString lastAt;
        bool focused = false;
    };
    SeenCount m_seen;

    SharedTask<bool> m_fetching;
    bool m_refreshAgain = false;
    SharedTask<bool> m_checking;
    bool m_settleAgain = false;

    mutable std::shared_ptr<const NeedsYouView> m_view;

    QMetaObject::Connection m_envelopeSub;
    QMetaObject::Connection m_reconnectSub;

    Timer m_refreshTimer;
    Timer m_workTimer;
    Timer m_laterTimer;
    Timer m_seenTicker;
    Timer m_toastTimer;
};

// The table of needs-you stores: one per RuvoApi and account, replaced when the api's account
// changes (the old one retired), forgotten with the api, never keeping the api alive. Holders
// share a store; it is released with deleteLater(), so letting go of it inside its own
// notification is safe.
class NeedsYouStores {
public:
    NeedsYouStores(Clock &clock, Timers &timers, const platform::PlatformSettings *settings);
    explicit NeedsYouStores(const Services &services);

    // The store of the api's present account; null for a null api.
    std::shared_ptr<NeedsYouStore> needsYouStoreFor(RuvoApi *api);
    int size() const { return m_stores.size(); }

private:
    PerApiStores<NeedsYouStore> m_stores;
};

} // namespace ruvo
