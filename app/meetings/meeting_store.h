#pragma once
// The signed-in account's meetings in memory: the newest copy of every meeting seen (from loads,
// the editor's answers and the account's "meeting_updated" and "meeting_reminder" events), the
// reminders showing, the ones the user dismissed, and whether the workspace offers meetings.
// One store per api and account (MeetingStores); a replaced store is disposed: it stops hearing
// the account's events and tells nobody anything more, but stays valid while anyone holds it,
// so a load or an editor answer that arrives late merges into it harmlessly.

#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"
#include "meetings/meeting_api.h"
#include "server/meeting.h"
#include "server/per_api_stores.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

using MeetingList = QList<MeetingPtr>;

class MeetingStore : public ChangeNotifier {
    Q_OBJECT
public:
    using ReminderCallback = std::function<void(const MeetingPtr &)>;

    MeetingStore(RuvoApi &api, Clock &clock, QObject *parent = nullptr);
    ~MeetingStore() override;

    RuvoApi *api() const { return m_api.data(); }
    MeetingApi &client() { return m_client; }
    // The account the store was made for; none when nobody was signed in.
    const std::optional<QString> &userId() const { return m_userId; }

    // Once: follows the account's events and reads the feature switch; completes when it is known.
    QCoro::Task<> start();
    bool enabled() const { return m_enabled; }
    bool started() const { return m_started; }

    // One account event. Throws json::ParseError for a meeting with a member of the wrong type;
    // the subscription itself drops such an event and goes on.
    void handleEnvelope(const json::Object &envelope);
    // Merges one meeting (the editor's answer, the canceled copy) or a list.
    void apply(const MeetingPtr &meeting);
    void remember(const MeetingList &meetings);
    QCoro::Task<> loadChannel(QString channelId);
    QCoro::Task<> loadRange(Timestamp from, Timestamp to);
    // The newest known copy of that meeting.
    MeetingPtr resolve(const MeetingPtr &meeting) const;
    MeetingPtr find(const QString &meetingId) const { return m_meetings.value(meetingId); }

    // Not canceled and not over at now, by start then id.
    MeetingList forChannel(const QString &channelId, const Timestamp &now) const;
    // The first of forChannel that starts within the hour or is under way; null when none.
    MeetingPtr chipFor(const QString &channelId, const Timestamp &now) const;
    // Not canceled and overlapping [from, to), by start then id.
    MeetingList inRange(const Timestamp &from, const Timestamp &to) const;

    void showReminder(const MeetingPtr &meeting);
    void dismiss(const QString &meetingId);
    // The meetings whose reminder is showing, in arrival order.
    Notifier<MeetingList> &reminders() { return *m_reminders; }
    const Notifier<MeetingList> &reminders() const { return *m_reminders; }
    bool isDismissed(const QString &meetingId) const { return m_dismissed.contains(meetingId); }
    void setReminderCallback(ReminderCallback callback) { m_onReminder = std::move(callback); }

    void dispose();
    // The per-account table replaces or forgets the store.
    void retire() { dispose(); }
    bool disposed() const { return m_disposed; }

private:
    bool merge(const MeetingPtr &meeting);
    void changed();
    void notify();

    QPointer<RuvoApi> m_api;
    MeetingApi m_client;
    Clock &m_clock;
    std::optional<QString> m_userId;
    bool m_enabled = false;
    QHash<QString, MeetingPtr> m_meetings;
    Notifier<MeetingList> *m_reminders;
    QSet<QString> m_dismissed;
    ReminderCallback m_onReminder;
    QMetaObject::Connection m_subscription;
    bool m_started = false;
    bool m_disposed = false;
};

using MeetingStorePtr = std::shared_ptr<MeetingStore>;

// The meeting stores of every api: one per api and signed-in account, made on first use,
// replaced (the old one disposed) when the api's account changes.
class MeetingStores {
public:
    explicit MeetingStores(Clock &clock);
    // The store of the api's present account; null for a null api.
    MeetingStorePtr meetingsFor(RuvoApi *api) { return m_table.of(api); }

private:
    PerApiStores<MeetingStore> m_table;
};

} // namespace ruvo
