/*
 * Keeps one account's meetings in a hash by id, fed by account events, channel and range loads and
 * direct apply calls. They all pass through merge, which takes a copy only when it is newer than
 * the one held; a taken copy leads to changed, which renews the reminders on show and tells the
 * listeners. The queries filter and sort the hash afresh for the time or range they are given. The
 * coroutines check a Guard after each wait before they touch the store again. A disposed store
 * still merges but notifies nobody.
 */
#include "meetings/meeting_store.h"

#include "base/guard.h"
#include "base/saturating.h"
#include "server/api.h"

#include <algorithm>

namespace ruvo {

namespace {

constexpr qint64 kChipWindowUs = 3600LL * 1'000'000;

void sortByStart(MeetingList &list)
{
    // The hash yields meetings in no fixed order, so the id breaks ties between equal starts and
    // keeps the result the same from call to call.
    std::sort(list.begin(), list.end(), [](const MeetingPtr &a, const MeetingPtr &b) {
        if (a->start() != b->start())
            return a->start() < b->start();
        return a->id() < b->id();
    });
}

} // namespace

MeetingStore::MeetingStore(RuvoApi &api, Clock &clock, QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_client(api), m_clock(clock), m_userId(api.meId()),
      m_reminders(new Notifier<MeetingList>({}, this))
{}

MeetingStore::~MeetingStore() { QObject::disconnect(m_subscription); }

void MeetingStore::notify()
{
    if (!m_disposed)
        notifyListeners();
}

QCoro::Task<> MeetingStore::start()
{
    if (m_started)
        co_return;
    // Set before the first wait, so a second call made while the switch is still being read
    // returns at once and does not connect twice.
    m_started = true;
    if (RuvoApi *api = m_api.data()) {
        const QString origin = api->origin();
        m_subscription = connect(api, &RuvoApi::accountEnvelopes, this, [this, origin](const json::Object &envelope) {
            // Events of another account on the same api are not this store's.
            if (!m_api || m_api->meId() != m_userId || m_api->origin() != origin)
                return;
            try {
                handleEnvelope(envelope);
            } catch (...) {
                // A meeting that does not read is dropped; the next event still arrives.
            }
        });
    }
    // The store may be destroyed while the answer is pending, so alive is tested before the member
    // m_disposed is read.
    const Guard alive(this);
    QCoro::Task<bool> asking = m_client.enabled();
    const bool on = co_await std::move(asking);
    if (!alive || m_disposed)
        co_return;
    if (on != m_enabled) {
        m_enabled = on;
        notify();
    }
}

void MeetingStore::handleEnvelope(const json::Object &envelope)
{
    const json::Value *type = envelope.if_contains("type");
    if (!type || !type->is_string())
        return;
    const bool reminder = type->get_string() == "meeting_reminder";
    if (!reminder && type->get_string() != "meeting_updated")
        return;
    const json::Value *value = envelope.if_contains("meeting");
    const MeetingPtr meeting = value ? Meeting::tryParse(*value) : nullptr;
    if (!meeting)
        return;
    // Merged first, so a reminder event that carries an older copy than the one held shows the
    // held one.
    apply(meeting);
    if (reminder)
        showReminder(resolve(meeting));
}

bool MeetingStore::merge(const MeetingPtr &meeting)
{
    if (!meeting)
        return false;
    const MeetingPtr held = m_meetings.value(meeting->id());
    // A copy that is not newer is refused, so the answer of a slow load cannot undo an event that
    // overtook it.
    if (held && !meeting->newerThan(*held))
        return false;
    m_meetings.insert(meeting->id(), meeting);
    return true;
}

void MeetingStore::apply(const MeetingPtr &meeting)
{
    if (merge(meeting))
        changed();
}

void MeetingStore::remember(const MeetingList &meetings)
{
    bool taken = false;
    // merge stands first so that it runs for each meeting; with the operands swapped, merging
    // would stop after the first one taken.
    for (const MeetingPtr &m : meetings)
        taken = merge(m) || taken;
    if (taken)
        changed();
}

void MeetingStore::changed()
{
    // A disposed store keeps what it merges to itself: its notifiers are done with.
    if (m_disposed)
        return;
    const Timestamp now = m_clock.now();
    MeetingList rebuilt;
    // Each reminder on show is swapped for its newest copy, and those canceled or over drop out;
    // the arrival order stays.
    for (const MeetingPtr &shown : m_reminders->value()) {
        const MeetingPtr held = m_meetings.value(shown->id());
        if (held && !held->isCanceled() && now < held->end())
            rebuilt << held;
    }
    m_reminders->set(std::move(rebuilt));
    notifyListeners();
}

QCoro::Task<> MeetingStore::loadChannel(QString channelId)
{
    // Refused before the request goes out: the api now speaks for another account, whose meetings
    // would land in this store.
    if (m_api && m_api->meId() != m_userId)
        throw StateError(QStringLiteral("This account is no longer signed in."));
    const Guard alive(this);
    QCoro::Task<MeetingList> loading = m_client.forChannel(std::move(channelId));
    const MeetingList meetings = co_await std::move(loading);
    if (alive)
        remember(meetings);
}

QCoro::Task<> MeetingStore::loadRange(Timestamp from, Timestamp to)
{
    if (m_api && m_api->meId() != m_userId)
        throw StateError(QStringLiteral("This account is no longer signed in."));
    const Guard alive(this);
    QCoro::Task<MeetingList> loading = m_client.range(from, to);
    const MeetingList meetings = co_await std::move(loading);
    if (alive)
        remember(meetings);
}

MeetingPtr MeetingStore::resolve(const MeetingPtr &meeting) const
{
    if (!meeting)
        return nullptr;
    const MeetingPtr held = m_meetings.value(meeting->id());
    if (!held || meeting->newerThan(*held))
        return meeting;
    return held;
}

MeetingList MeetingStore::forChannel(const QString &channelId, const Timestamp &now) const
{
    MeetingList out;
    for (const MeetingPtr &m : m_meetings) {
        if (m->channelId() == channelId && !m->isCanceled() && m->end() > now)
            out << m;
    }
    sortByStart(out);
    return out;
}

MeetingPtr MeetingStore::chipFor(const QString &channelId, const Timestamp &now) const
{
    for (const MeetingPtr &m : forChannel(channelId, now)) {
        // A meeting at 10:00 has its chip from 09:00 until it ends, as forChannel has already left
        // out finished ones. saturatingSub keeps a start near the lowest value from wrapping round
        // into the far future.
        if (saturatingSub(m->start().us, kChipWindowUs) <= now.us)
            return m;
    }
    return nullptr;
}

MeetingList MeetingStore::inRange(const Timestamp &from, const Timestamp &to) const
{
    MeetingList out;
    for (const MeetingPtr &m : m_meetings) {
        if (!m->isCanceled() && m->start() < to && m->end() > from)
            out << m;
    }
    sortByStart(out);
    return out;
}

void MeetingStore::showReminder(const MeetingPtr &meeting)
{
    if (m_disposed || !meeting || meeting->isCanceled())
        return;
    if (!(meeting->end() > m_clock.now()))
        return;
    if (m_dismissed.contains(meeting->id()))
        return;
    const MeetingList &shown = m_reminders->value();
    const bool already =
        std::any_of(shown.begin(), shown.end(), [&](const MeetingPtr &m) { return m->id() == meeting->id(); });
    if (already)
        return;
    MeetingList next = shown;
    next << meeting;
    m_reminders->set(std::move(next));
    // Called through a local copy, so a callback that sets another one does not destroy the
    // function while it runs.
    if (const ReminderCallback callback = m_onReminder)
        callback(meeting);
}

void MeetingStore::dismiss(const QString &meetingId)
{
    // Recorded even when no reminder for the id is showing, so that a later reminder event for
    // this meeting is ignored.
    m_dismissed.insert(meetingId);
    if (m_disposed)
        return;
    MeetingList kept = m_reminders->value();
    kept.removeIf([&](const MeetingPtr &m) { return m->id() == meetingId; });
    if (kept.size() != m_reminders->value().size())
        m_reminders->set(std::move(kept));
}

void MeetingStore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    QObject::disconnect(m_subscription);
    // Neither notifier tells anyone anything from now on, not even a change told just before.
    QObject::disconnect(m_reminders, &ChangeNotifier::changed, nullptr, nullptr);
    QObject::disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

MeetingStores::MeetingStores(Clock &clock)
    : m_table([clock = &clock](RuvoApi &api) {
          // Released on a later turn: the table may replace a store inside one of its own answers.
          return MeetingStorePtr(new MeetingStore(api, *clock), [](MeetingStore *s) { s->deleteLater(); });
      })
{}

} // namespace ruvo
