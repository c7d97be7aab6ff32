/*
 * Keeps one account's needs-you list in step with the server while someone listens, and derives
 * the view the screens show. The first listener starts an availability check or, if the inbox is
 * already on, a fetch; install puts in a whole answer, while realtime events patch counts, marks
 * and ghosts and schedule the next fetch. The view is built on demand from the snapshot, the
 * member's moves and the ghosts, and notifyChange drops it. Counters read before a request and
 * compared after it decide whether its answer may still be used. Once retired, the store does not
 * wake again.
 */
#include "inbox/needs_you_store.h"

#include "base/api_exception.h"
#include "base/saturating.h"
#include "platform/platform_settings.h"
#include "platform/services.h"

#include <QPointer>
#include <algorithm>
#include <numeric>
#include <vector>

namespace ruvo {

namespace {

// The longest wait comes first. The id breaks ties, so rows with equal times keep the same order
// from one view to the next.
bool byArrival(const NeedsYouGroup &a, const NeedsYouGroup &b)
{
    return a.waitingSince != b.waitingSince ? a.waitingSince < b.waitingSince : a.id < b.id;
}

// A stable sort that moves each group once: the order is found on positions, as a group is large.
template <typename Less>
void sortGroups(QList<NeedsYouGroup> &groups, Less less)
{
    // A list already in order is left alone, which also keeps it sharing its storage with the list
    // it was copied from.
    if (std::is_sorted(groups.cbegin(), groups.cend(), less))
        return;
    std::vector<qsizetype> order(size_t(groups.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not groups: waiting times 30, 10, 20 give the order 1, 2, 0. Each position
    // occurs once, so the loop below moves from each group a single time.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return less(groups[a], groups[b]); });
    QList<NeedsYouGroup> sorted;
    sorted.reserve(groups.size());
    for (const qsizetype i : order)
        sorted.append(std::move(groups[i]));
    groups = std::move(sorted);
}

} // namespace

NeedsYouStore::FocusTest NeedsYouStore::focusOf(const platform::PlatformSettings *settings)
{
    // The QPointer notices when the settings are destroyed. Without settings the app counts as
    // focused, so the seen rule still works.
    QPointer<const platform::PlatformSettings> known(settings);
    return [known] { return !known || known->lifecycle() == platform::LifecycleState::resumed; };
}

NeedsYouStore::NeedsYouStore(std::unique_ptr<RuvoApiNeedsYouSource> source, Clock &clock, Timers &timers,
                             FocusTest focused, QObject *parent)
    : ChangeNotifier(parent), m_source(std::move(source)), m_clock(clock), m_timers(timers),
      m_focused(std::move(focused))
{}

NeedsYouStore::~NeedsYouStore() { dispose(); }

// ---- readings ----

const NeedsYouView &NeedsYouStore::view() const { return *sharedView(); }

std::shared_ptr<const NeedsYouView> NeedsYouStore::sharedView() const
{
    // Built on the first reading and kept until notifyChange, sleep or retire drops it. A holder
    // of the shared pointer keeps its own view; a reference from view() must not be used past such
    // a drop.
    if (!m_view)
        m_view = std::make_shared<const NeedsYouView>(deriveView());
    return m_view;
}

NeedsYouCounts NeedsYouStore::counts() const
{
    return m_availability == NeedsYouAvailability::on && m_snapshot ? m_snapshot->counts : NeedsYouCounts{};
}

SlotState NeedsYouStore::slot() const
{
    if (m_availability != NeedsYouAvailability::on || !m_snapshot)
        return SlotState::off;
    // New items win over waiting ones: 2 new and 5 waiting is lit, 0 new and 5 waiting is ember,
    // and 0 of both is dark. Later items do not matter here.
    const NeedsYouCounts c = m_snapshot->counts;
    if (c.newCount > 0)
        return SlotState::lit;
    return c.waitingCount < 1 ? SlotState::dark : SlotState::ember;
}

std::optional<MyWork> NeedsYouStore::work() const
{
    return m_availability == NeedsYouAvailability::on && m_snapshot ? m_work : std::nullopt;
}

Timestamp NeedsYouStore::serverNow() const
{
    // The clock offset comes from the snapshot, so until there is one the device's own time stands
    // in.
    const Timestamp now = Timestamp::fromUs(m_clock.nowUs(), true);
    return m_snapshot ? m_snapshot->serverTime(now) : now;
}

NeedsYouView NeedsYouStore::deriveView() const
{
    NeedsYouView v;
    if (m_availability != NeedsYouAvailability::on || !m_snapshot)
        return v;
    // Measured on the server's clock, as waitingSince is a server time. The subtraction saturates,
    // so an extreme clock cannot wrap round and turn every row old.
    const qint64 cutoff = saturatingSub(serverNow().us, kOlderAfterUs);
    // Row keys are needed only to match moves and ghosts; most views have neither.
    const bool keyed = !m_moves.isEmpty() || !m_ghosts.isEmpty() || !m_ghostOrder.isEmpty();
    const QList<NeedsYouGroup> &groups = m_snapshot->open;
    // Where each group goes, and the move it shows, are found first: each list is then made once
    // at its size, and open rows that nothing local changes are the snapshot's own list.
    enum Place : quint8 { gone, open, older, later };
    struct Placed {
        Place place = open;
        const Move *move = nullptr;
    };
    std::vector<Placed> placed(size_t(groups.size()));
    // Indexed by Place. The entry for gone stays 0, because a finished row leaves the loop before
    // it is counted.
    qsizetype count[4] = {};
    bool moved = false;
    QSet<QString> present;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const NeedsYouGroup &g = groups[i];
        Placed &p = placed[size_t(i)];
        const QString key = keyed ? g.rowKey() : QString();
        NeedsYouState state = g.state;
        const auto it = keyed ? m_moves.constFind(key) : m_moves.cend();
        // New activity since the move overrides it.
        if (it != m_moves.cend() && g.lastAt.micros() <= it->lastAtMicros) {
            // A move made at activity time 100 still holds for a group whose lastAt is 100, but
            // not for one at 101. The pointer stays good because m_moves is not changed while the
            // view is built.
            p.move = &*it;
            moved = true;
            if (it->kind == MoveKind::done) {
                // This skips the insert into present, so a ghost under the same key would still be
                // shown.
                p.place = gone;
                continue;
            }
            // A move of any other kind just takes the row out of unseen; a row the server holds as
            // waiting or later keeps that state.
            if (it->kind == MoveKind::later)
                state = NeedsYouState::later;
            else if (state == NeedsYouState::unseen)
                state = NeedsYouState::waiting;
        }
        if (keyed)
            present.insert(key);
        // Unseen rows stay in open however long they have waited. A waiting row goes to older once
        // it is past the cutoff, unless it has a ghost: then it stays in open, so a row just shown
        // as finished does not jump to another list.
        if (state == NeedsYouState::later)
            p.place = later;
        else if (state == NeedsYouState::unseen)
            p.place = open;
        else if (!(keyed && m_ghosts.contains(key)) && g.waitingSince.micros() < cutoff)
            p.place = older;
        else
            p.place = open;
        ++count[p.place];
    }
    QStringList ghosts; // rows just done elsewhere, no longer in the snapshot
    for (const QString &key : m_ghostOrder)
        if (!present.contains(key))
            ghosts.append(key);
    // The equal count proves that older and later are empty, so filling open alone is enough.
    // QList shares its storage on copy, so no group is duplicated on this path.
    if (!moved && ghosts.isEmpty() && count[open] == groups.size()
        && std::is_sorted(groups.cbegin(), groups.cend(), byArrival)) {
        v.open = groups;
    } else {
        v.open.reserve(count[open] + ghosts.size());
        v.older.reserve(count[older]);
        v.later.reserve(count[later]);
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const Placed &p = placed[size_t(i)];
            if (p.place == gone)
                continue;
            // Works on a copy: the move is laid over the view alone, and the snapshot keeps the
            // server's state for when the move is dropped.
            NeedsYouGroup row = groups[i];
            if (p.move && p.move->kind == MoveKind::later) {
                row.laterUntil = ServerTime::fromDevice(p.move->until);
                row.state = NeedsYouState::later;
            } else if (p.move && row.state == NeedsYouState::unseen) {
                row.state = NeedsYouState::waiting;
            }
            (p.place == later ? v.later : p.place == older ? v.older : v.open).append(std::move(row));
        }
        // A ghost's group was saved as it was shown, so the sort below puts it back at its place
        // by arrival instead of leaving it at the end.
        for (const QString &key : std::as_const(ghosts))
            v.open.append(m_ghosts.value(key).group);
        sortGroups(v.open, byArrival);
    }
    // The row that wakes first comes first. One without a wake time is placed by its last
    // activity.
    sortGroups(v.later, [](const NeedsYouGroup &a, const NeedsYouGroup &b) {
        const ServerTime &ta = a.laterUntil ? *a.laterUntil : a.lastAt;
        const ServerTime &tb = b.laterUntil ? *b.laterUntil : b.lastAt;
        return ta != tb ? ta < tb : a.id < b.id;
    });
    // Taken as the server sent it: a row finished by a local move leaves open at once but appears
    // here with a later answer.
    v.done = m_snapshot->done;
    for (auto it = m_ghosts.cbegin(); it != m_ghosts.cend(); ++it)
        v.ghosts.insert(it.key(), it.value());
    return v;
}

// ---- life by listeners ----

void NeedsYouStore::firstListenerAttached() { wake(); }

void NeedsYouStore::lastListenerDetached() { sleep(); }

void NeedsYouStore::wake()
{
    // Makes a second call harmless, which would otherwise connect the signals twice, and keeps a
    // retired store asleep.
    if (m_awake || m_retired)
        return;
    m_awake = true;
    m_envelopeSub = connect(m_source.get(), &RuvoApiNeedsYouSource::envelopes, this, &NeedsYouStore::onEnvelope);
    m_reconnectSub = connect(m_source.get(), &RuvoApiNeedsYouSource::reconnects, this, &NeedsYouStore::onReconnect);
    // With the inbox already on, this fetches without asking again whether it is offered.
    ruvo::detach(settle(m_availability != NeedsYouAvailability::on));
}

void NeedsYouStore::sleep()
{
    // Snapshot, work, moves and availability survive, so the next listener sees the last known
    // list at once. Timers, ghosts and the toast belong to a screen and go. Clearing the two flags
    // keeps a request still out from starting a follow-up.
    m_awake = false;
    m_refreshAgain = false;
    m_settleAgain = false;
    disconnect(m_envelopeSub);
    disconnect(m_reconnectSub);
    m_refreshTimer.cancel();
    m_laterTimer.cancel();
    m_workTimer.cancel();
    m_toastTimer.cancel();
    stopSeen();
    m_ghostTimers.clear();
    // The screen has to call viewing again after a wake, or no seen count starts.
    m_viewingKey.reset();
    m_ghosts.clear();
    m_ghostOrder.clear();
    m_toast.reset();
    m_view.reset();
}

void NeedsYouStore::notifyChange()
{
    // The old view goes before the listeners are told, so what they read is derived anew. armSeen
    // runs last because the change may have made the viewed row unseen.
    m_view.reset();
    if (m_retired)
        return;
    notifyListeners();
    armSeen();
}

// ---- availability and fetches ----

QCoro::Task<> NeedsYouStore::settle(bool forced)
{
    if (m_retired)
        co_return;
    const Guard alive(this);
    if (!forced && m_availability == NeedsYouAvailability::on) {
        QCoro::Task<> both = refreshAndWork();
        co_await std::move(both);
        co_return;
    }
    // A check already out may have been answered before the event that led here. The flag makes
    // checkAvailability discard that answer, and the settle that started it asks once more,
    // however many calls came in between.
    if (m_checking.isValid() && !m_checking.isDone()) {
        m_settleAgain = true;
        SharedTask<bool> running = m_checking;
        auto awaiter = running.operator co_await();
        co_await awaiter;
        co_return;
    }
    m_checking = SharedTask<bool>(checkAvailability());
    // Waits on a local copy, as m_checking may be replaced during the wait.
    SharedTask<bool> running = m_checking;
    auto awaiter = running.operator co_await();
    co_await awaiter;
    if (!alive)
        co_return;
    if (m_settleAgain && m_awake && !m_retired) {
        m_settleAgain = false;
        QCoro::Task<> again = settle(true);
        co_await std::move(again);
    }
}

QCoro::Task<bool> NeedsYouStore::checkAvailability()
{
    const Guard alive(this);
    // retire raises m_epoch, so an answer that arrives after it no longer matches and is dropped.
    const qint64 epoch = m_epoch;
    bool offered = false;
    bool failed = false;
    try {
        QCoro::Task<bool> asking = m_source->inboxOffered();
        offered = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    if (!alive || epoch != m_epoch || m_settleAgain)
        co_return false;
    // A store that was unknown or off stays so after a failure; one that is on keeps its list and
    // marks it stale.
    if (failed) {
        // A failed check never turns the inbox off.
        if (m_availability == NeedsYouAvailability::on) {
            m_stale = true;
            notifyChange();
        }
        co_return false;
    }
    if (!offered) {
        turnOff();
        co_return true;
    }
    if (m_availability != NeedsYouAvailability::on) {
        m_availability = NeedsYouAvailability::on;
        notifyChange();
    }
    // Raised before the new fetch starts. A fetch begun at 3 whose 404 lands at 4 is older than
    // this offer, so fetchOnce asks again instead of turning the inbox off.
    ++m_checkGeneration;
    // Detached, so those waiting on the check go on without waiting for the fetches.
    if (m_awake)
        ruvo::detach(refreshAndWork());
    co_return true;
}

QCoro::Task<> NeedsYouStore::refreshAndWork()
{
    // Both start before either is awaited.
    QCoro::Task<> inbox = refresh();
    QCoro::Task<> work = refreshWork();
    co_await std::move(inbox);
    co_await std::move(work);
}

QCoro::Task<> NeedsYouStore::refresh()
{
    if (m_retired || m_availability != NeedsYouAvailability::on)
        co_return;
    // One inbox fetch runs at a time. A call made during it waits for that fetch, whose answer may
    // be older than the call, and leaves the flag for a follow-up it does not wait for. A finished
    // task can still sit in m_fetching, hence the test of isDone.
    if (m_fetching.isValid() && !m_fetching.isDone()) {
        m_refreshAgain = true;
    } else {
        m_fetching = SharedTask<bool>(runFetches());
    }
    SharedTask<bool> running = m_fetching;
    auto awaiter = running.operator co_await();
    co_await awaiter;
}

QCoro::Task<bool> NeedsYouStore::runFetches()
{
    const Guard alive(this);
    QCoro::Task<> fetching = fetchOnce();
    co_await std::move(fetching);
    if (!alive)
        co_return false;
    // Must come before the follow-up: this coroutine is not done yet, so refresh would otherwise
    // take it for a running fetch, set the flag again and start nothing.
    m_fetching = SharedTask<bool>();
    if (m_refreshAgain && m_awake && !m_retired) {
        m_refreshAgain = false;
        ruvo::detach(refresh());
    }
    co_return true;
}

QCoro::Task<> NeedsYouStore::fetchOnce()
{
    const Guard alive(this);
    // These values are read before the request goes out; any difference after a wait shows what
    // happened meanwhile. The fetch number lets install tell which moves this answer already
    // includes.
    const qint64 epoch = m_epoch;
    const qint64 changeCount = m_changeCount;
    const qint64 checkGeneration = m_checkGeneration;
    const qint64 number = ++m_fetchSequence;

    json::Object answer;
    // Kept for the end of the method, so a failed request and an unreadable answer are handled in
    // one place.
    std::exception_ptr failure;
    try {
        QCoro::Task<json::Object> fetching = m_source->fetchInbox();
        answer = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;

    if (!failure) {
        // An answer dropped for its epoch or availability asks for nothing more. One dropped
        // because of an action sets the flag, which runFetches reads when this method returns.
        const auto overtaken = [&] {
            if (epoch != m_epoch || m_availability != NeedsYouAvailability::on)
                return true;
            if (changeCount != m_changeCount) {
                // An action answer came in meanwhile: this answer may be older than it.
                m_refreshAgain = true;
                return true;
            }
            return false;
        };
        if (overtaken())
            co_return;
        std::optional<NeedsYouSnapshot> parsed;
        try {
            // The reader points into answer, which lives in this coroutine's frame and so outlasts
            // every pause. The receipt time is taken before the slices, so the pauses do not
            // distort the clock offset.
            NeedsYouSnapshotReader reader(answer, Timestamp::fromUs(m_clock.nowUs(), true));
            // A long answer is read a slice per turn of the event loop, so the window keeps answering.
            while (!reader.read(kGroupsPerTurn)) {
                SleepAwaiter turn(m_timers, Millis(0));
                co_await turn;
                if (!alive)
                    co_return;
            }
            parsed = reader.take();
        } catch (...) {
            failure = std::current_exception(); // a bad answer fails like no answer
        }
        if (parsed) {
            // Asked a second time because an action or a shutdown may have come in during the
            // pauses of the reading.
            if (!overtaken())
                install(std::move(*parsed), number);
            co_return;
        }
    }

    // Stays empty for anything but an ApiException, and an empty optional is unequal to 404. So an
    // unreadable answer marks the list stale and never turns the inbox off.
    std::optional<int> status;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        status = e.status();
    } catch (...) {
    }
    if (epoch != m_epoch)
        co_return;
    if (status != 404)
        markStale();
    else if (checkGeneration != m_checkGeneration)
        m_refreshAgain = true; // offered again while this was out
    else
        turnOff();
}

void NeedsYouStore::install(NeedsYouSnapshot snapshot, qint64 fetchNumber)
{
    // Read before the snapshot is replaced, for the comparison further down.
    const std::optional<NeedsYouCounts> before = m_snapshot ? std::optional(m_snapshot->counts) : std::nullopt;
    m_snapshot = std::move(snapshot);
    ++m_snapshotVersion;
    m_stale = false;
    // A move settled at fetch number 7 survives the answer of fetch 7, which may have left before
    // the server knew of it, and goes with the answer of fetch 8. A move not yet settled stays.
    for (auto it = m_moves.begin(); it != m_moves.end();) {
        if (it->settledAt && *it->settledAt < fetchNumber)
            it = m_moves.erase(it);
        else
            ++it;
    }
    QSet<QString> unseen;
    for (const NeedsYouGroup &g : m_snapshot->open) {
        if (g.state == NeedsYouState::unseen)
            unseen.insert(g.rowKey());
    }
    // The woke mark lasts only as long as its row is unseen in the newest list.
    m_woke.intersect(unseen);
    // Counts the moment the list empties: from 3 waiting to 0 raises it, while 0 to 0 or a first
    // snapshot does not.
    if (before && before->waitingCount > 0 && m_snapshot->counts.waitingCount == 0)
        ++m_clearCount;
    armLater();
    notifyChange();
}

void NeedsYouStore::markStale()
{
    // Done even when the list is already stale: the timer behind the failed fetch has fired, and a
    // due row needs another try.
    armLater();
    if (!m_stale) {
        m_stale = true;
        notifyChange();
    }
}

void NeedsYouStore::turnOff()
{
    // Worked out before the fields are cleared, so turning off a store that is already off and
    // empty tells nobody.
    const bool changes = m_availability != NeedsYouAvailability::off || m_snapshot || m_work;
    m_availability = NeedsYouAvailability::off;
    m_snapshot.reset();
    m_work.reset();
    m_stale = false;
    m_moves.clear();
    clearGhosts();
    m_woke.clear();
    m_laterTimer.cancel();
    hideToast();
    if (changes)
        notifyChange();
}

QCoro::Task<> NeedsYouStore::refreshWork()
{
    if (m_retired || m_availability != NeedsYouAvailability::on)
        co_return;
    const Guard alive(this);
    const qint64 epoch = m_epoch;
    // Work fetches may overlap, unlike inbox fetches, and only the one started last may write:
    // with 4 and 5 both out, the answer to 4 is dropped whichever lands first.
    const qint64 sequence = ++m_workSequence;
    std::optional<MyWork> work;
    try {
        QCoro::Task<json::Object> fetching = m_source->fetchMyWork();
        const json::Object answer = co_await std::move(fetching);
        work = MyWork::fromJson(answer);
    } catch (...) {
        // The work on screen stays.
    }
    if (!work || !alive)
        co_return;
    if (epoch != m_epoch || sequence != m_workSequence || m_availability != NeedsYouAvailability::on)
        co_return;
    m_work = std::move(work);
    notifyChange();
}

// ---- events ----

void NeedsYouStore::onReconnect()
{
    if (m_retired)
        return;
    // A new connection gives every refused seen another chance, and the forced check asks again
    // even when the inbox is on.
    m_refusedSeen.clear();
    ruvo::detach(settle(true));
}

void NeedsYouStore::onEnvelope(const json::Object &envelope)
{
    if (m_retired)
        return;
    const QString type = json::textIf(envelope, "type").value_or(QString());
    if (type == QLatin1String("inbox_item") || type == QLatin1String("inbox_count")) {
        // An inbox event while the inbox is not on is not applied; it leads to a new check, and
        // the list then comes with the fetch that follows.
        if (m_availability != NeedsYouAvailability::on) {
            ruvo::detach(settle(true));
            return;
        }
        if (type == QLatin1String("inbox_item"))
            onInboxItem(envelope);
        else
            onInboxCount(envelope);
        // The handlers patch just marks, ghosts and counts. The rows themselves change when this
        // fetch brings the whole list.
        scheduleRefresh();
    } else if (type == QLatin1String("channel_deleted")) {
        scheduleRefresh();
        scheduleWork();
    } else if (type == QLatin1String("workspace_changed")) {
        scheduleWork();
    }
}

void NeedsYouStore::onInboxItem(const json::Object &envelope)
{
    const json::Value *inbox = envelope.if_contains("inbox");
    const auto channelId = json::textIf(envelope, "channel_id");
    if (!inbox || !inbox->is_object() || !channelId)
        return;
    const json::Object &group = inbox->get_object();
    const auto groupKey = json::textIf(group, "group_key");
    if (!groupKey)
        return;
    const QString key = NeedsYouGroup::rowKeyOf(*channelId, *groupKey);
    const QString kind = json::textIf(group, "kind").value_or(QString());
    // These kinds also affect the work list, whatever the action is.
    if (kind == QLatin1String("approval_request") || kind == QLatin1String("changes_requested")
        || kind == QLatin1String("task_assigned"))
        scheduleWork();
    const QString action = json::textIf(envelope, "action").value_or(QString());
    if (action == QLatin1String("woke")) {
        if (!m_woke.contains(key)) {
            m_woke.insert(key);
            notifyChange();
        }
    } else if (action == QLatin1String("done") && json::textIf(group, "state") == QLatin1String("done")) {
        makeGhost(key, group);
    }
}

void NeedsYouStore::onInboxCount(const json::Object &envelope)
{
    const json::Value *value = envelope.if_contains("inbox_count");
    const auto counts = value ? NeedsYouCounts::tryParse(*value) : std::nullopt;
    // Equal counts are common after a fetch and would redraw for nothing. Without a snapshot there
    // is nothing to patch.
    if (!counts || !m_snapshot || *counts == m_snapshot->counts)
        return;
    m_snapshot = m_snapshot->copyWith(*counts);
    ++m_snapshotVersion;
    notifyChange();
}

void NeedsYouStore::makeGhost(const QString &rowKey, const json::Object &group)
{
    if (m_moves.contains(rowKey))
        return; // the member's own move shows instead
    // Searches open alone, so a row shown under older or later gets no ghost.
    const QList<NeedsYouGroup> &open = view().open;
    auto shown =
        std::find_if(open.crbegin(), open.crend(), [&rowKey](const NeedsYouGroup &g) { return g.rowKey() == rowKey; });
    if (shown == open.crend())
        return;
    NeedsYouGhost ghost;
    // A full copy, because the notification below drops the view that shown points into.
    ghost.group = *shown;
    ghost.doneReason = json::textIf(group, "done_reason").value_or(QString());
    ghost.doneBy = json::textIf(group, "done_by").value_or(QString());
    if (const json::Value *doneAt = group.if_contains("done_at"))
        ghost.doneAt = ServerTime::parse(*doneAt);
    // A source without a user matches no id, as an empty optional is unequal to any text. The test
    // for an empty doneBy keeps an event that names nobody from counting as mine.
    ghost.byMe = !ghost.doneBy.isEmpty() && ghost.doneBy == m_source->userId();
    const QString id = json::textIf(group, "id").value_or(QString());
    if (ghost.byMe && isUndoableDoneReason(ghost.doneReason) && ghost.doneAt && !id.isEmpty())
        ghost.undoId = id;

    // A second event for the same row replaces its ghost, moves it to the end and starts its time
    // again. The order, the ghosts and the timers are changed together.
    m_ghostOrder.removeAll(rowKey);
    m_ghostOrder.append(rowKey);
    m_ghosts.insert(rowKey, ghost);
    m_ghostTimers.erase(rowKey);
    if (m_awake) {
        m_ghostTimers[rowKey] = m_timers.start(kGhostLife, [this, rowKey] {
            m_ghostTimers.erase(rowKey);
            m_ghostOrder.removeAll(rowKey);
            if (m_ghosts.remove(rowKey) > 0)
                notifyChange();
        });
    }
    notifyChange();
}

void NeedsYouStore::dropGhost(const QString &rowKey)
{
    // All three go together: a key left in m_ghostOrder would make deriveView append an empty
    // group to open. Nobody is told here, so the caller has to notify.
    m_ghosts.remove(rowKey);
    m_ghostOrder.removeAll(rowKey);
    m_ghostTimers.erase(rowKey);
}

void NeedsYouStore::clearGhosts()
{
    m_ghosts.clear();
    m_ghostOrder.clear();
    m_ghostTimers.clear();
}

void NeedsYouStore::scheduleRefresh()
{
    if (!m_awake || m_availability != NeedsYouAvailability::on)
        return;
    // Each event replaces the waiting timer, so a burst leads to one fetch, kRefreshQuiet after
    // its last event.
    m_refreshTimer = m_timers.start(kRefreshQuiet, [this] { ruvo::detach(refresh()); });
}

void NeedsYouStore::scheduleWork()
{
    if (!m_awake || m_availability != NeedsYouAvailability::on)
        return;
    m_workTimer = m_timers.start(kWorkQuiet, [this] { ruvo::detach(refreshWork()); });
}

// ---- Later wake-up ----

void NeedsYouStore::armLater()
{
    m_laterTimer.cancel();
    if (!m_awake || !m_snapshot)
        return;
    const NeedsYouGroup *earliest = nullptr;
    // Looks at the server's own later rows; a local move to later is not counted until an answer
    // includes it.
    for (const NeedsYouGroup &g : m_snapshot->open) {
        if (g.state == NeedsYouState::later && g.laterUntil && (!earliest || *g.laterUntil < *earliest->laterUntil))
            earliest = &g;
    }
    if (!earliest)
        return;
    qint64 delayUs = saturatingSub(earliest->laterUntil->micros(), serverNow().us);
    // A row due in 90 s gives a wait of 91 s, one due right now 1 s, and one already 5 s overdue
    // 30 s, so a row the server is slow to wake is not fetched in a tight loop. A capped wait
    // merely fires early: the fetch ends in install or markStale, and both arm the timer again.
    delayUs = delayUs < 0 ? 30'000'000 : saturatingAdd(delayUs, 1'000'000);
    delayUs = std::min(delayUs, kLaterMaxWaitUs);
    m_laterTimer = m_timers.start(Millis(delayUs / 1000), [this] { ruvo::detach(refresh()); });
}

// ---- the seen rule ----

void NeedsYouStore::viewing(const std::optional<NeedsYouGroup> &group)
{
    std::optional<QString> key;
    if (group) {
        key = group->rowKey();
        m_refusedSeen.remove(*key); // opened anew: a refused seen may be tried again
    }
    // Naming the same row again lets a running count go on; another row, or none, ends it.
    if (key != m_viewingKey) {
        m_viewingKey = key;
        stopSeen();
    }
    armSeen();
}

std::optional<NeedsYouGroup> NeedsYouStore::unseenOpenRow(const QString &rowKey) const
{
    // Reads the view, not the snapshot, so a row that a local move has already taken out of unseen
    // no longer counts.
    for (const NeedsYouGroup &g : view().open) {
        if (g.state == NeedsYouState::unseen && g.rowKey() == rowKey)
            return g;
    }
    return std::nullopt;
}

void NeedsYouStore::armSeen()
{
    // This runs after every change, so a count already going must be left alone or it would never
    // finish.
    if (!m_viewingKey || !m_awake || m_seenTicker.isActive())
        return;
    const auto row = unseenOpenRow(*m_viewingKey);
    if (!row)
        return;
    const auto refused = m_refusedSeen.constFind(*m_viewingKey);
    // A refusal holds for the exact activity it was given for; a newer lastAt allows another try.
    if (refused != m_refusedSeen.cend() && *refused == row->lastAt.raw())
        return;
    m_seen = SeenCount{*m_viewingKey, 0, row->lastAt.raw(), !m_focused || m_focused()};
    m_seenTicker = m_timers.startPeriodic(kSeenTick, [this] { seenTick(); });
}

void NeedsYouStore::stopSeen() { m_seenTicker.cancel(); }

void NeedsYouStore::seenTick()
{
    if (m_viewingKey != m_seen.rowKey) {
        stopSeen();
        return;
    }
    const auto row = unseenOpenRow(m_seen.rowKey);
    const auto refused = m_refusedSeen.constFind(m_seen.rowKey);
    if (!row || (refused != m_refusedSeen.cend() && *refused == row->lastAt.raw())) {
        stopSeen();
        return;
    }
    // A tick counts when focus was there at this tick and at the one before. Starting in focus,
    // the ticks focused, focused, away, focused, focused leave the count at 1, 2, 0, 0, 1 while it
    // is below the limit.
    const bool focused = !m_focused || m_focused();
    if (row->lastAt.raw() != m_seen.lastAt) {
        // New activity: count again from the start.
        m_seen.ticks = 0;
        m_seen.lastAt = row->lastAt.raw();
        m_seen.focused = focused;
    } else if (focused && m_seen.focused) {
        if (++m_seen.ticks >= kSeenTicks) {
            // Stopped first, so one count sends one seen.
            stopSeen();
            ruvo::detach(markSeen(*row));
        }
    } else if (focused) {
        m_seen.focused = true;
    } else {
        m_seen.ticks = 0;
        m_seen.focused = false;
    }
}

// ---- end ----

void NeedsYouStore::retire()
{
    if (m_retired)
        return;
    // Raised first, so requests still out find their epoch gone when they return.
    ++m_epoch;
    sleep();
    m_moves.clear();
    m_snapshot.reset();
    m_work.reset();
    m_availability = NeedsYouAvailability::off;
    m_view.reset();
    // Queued like every notification, so a listener never hears it inside the caller's frame.
    if (hasListeners() && !m_toldRetired) {
        // Set before telling, so listeners hear of the end once. m_retired follows last and
        // silences notifyChange for good.
        m_toldRetired = true;
        notifyListeners();
    }
    m_retired = true;
}

void NeedsYouStore::dispose()
{
    // Claims the notice as already given, so retire stays silent while the store is being
    // destroyed.
    m_toldRetired = true;
    retire();
}

// ---- the table ----

NeedsYouStores::NeedsYouStores(Clock &clock, Timers &timers, const platform::PlatformSettings *settings)
    : m_stores([&clock, &timers, focus = NeedsYouStore::focusOf(settings)](RuvoApi &api) {
          // The source takes on the account the api has at this moment. Clock and timers are held
          // by reference and must outlive the table and its stores, which deleteLater may keep a
          // little longer than their last holder.
          auto *store = new NeedsYouStore(std::make_unique<RuvoApiNeedsYouSource>(api), clock, timers, focus);
          // A holder may let go inside the store's own notification.
          return std::shared_ptr<NeedsYouStore>(store, [](NeedsYouStore *s) { s->deleteLater(); });
      })
{}

NeedsYouStores::NeedsYouStores(const Services &services)
    : NeedsYouStores(*services.clock, *services.timers, services.settings)
{}

std::shared_ptr<NeedsYouStore> NeedsYouStores::needsYouStoreFor(RuvoApi *api) { return m_stores.of(api); }

} // namespace ruvo
