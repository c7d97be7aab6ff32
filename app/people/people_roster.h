#pragma once
// The people page's data: members and presence loaded together (one load at a time, every 15 s),
// what is shown held still while the pointer or the keyboard focus is on the rows, the notice a
// failed load leaves, and the opening of a direct message. Grouping and ordering are functions
// so every build computes them afresh from the shown lists.

#include "base/clock.h"
#include "base/guard.h"
#include "base/notifier.h"
#include "server/api_models.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

namespace ruvo {

class RuvoApi;

namespace people_text {
inline const QString loadFailed = QStringLiteral("Couldn\u2019t load people. Please try again.");
inline const QString refreshFailed =
    QStringLiteral("Couldn\u2019t refresh the member list. Showing the last loaded members.");
inline const QString presenceFailed =
    QStringLiteral("Couldn\u2019t refresh availability. Everyone is still listed; status is temporarily unavailable.");
inline const QString openFailed = QStringLiteral("Couldn\u2019t open this conversation. Try again.");
inline const QString connectedNow = QStringLiteral("Connected now");
inline const QString notConnected = QStringLiteral("Not connected");
inline const QString members = QStringLiteral("Members");
} // namespace people_text

struct PeopleGroup {
    QString label;
    bool connected = false; // the "Connected now" group
    bool unknown = false;   // the "Members" group: presence unknown
    QList<User> members;
};

// The widths a wide row gives its name and "@username" out of free: 3 : 2, a text shorter than
// its share lending the rest to the other; both whole when they fit together.
std::pair<qreal, qreal> splitNameWidths(qreal free, qreal wantName, qreal wantUser);

// By display name (else username), folded and lower-cased, then by username.
void sortMembers(QList<User> &members);
// The matches of query, sorted, in "Connected now" and "Not connected" (non-empty groups only),
// or one "Members" group when presence is unknown.
QList<PeopleGroup> peopleGroups(QList<User> members, const std::optional<QSet<QString>> &presence,
                                const QString &query);

class PeopleRoster : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr Millis kRefreshPeriod{15'000};

    // channel: list that conversation's members (a direct one: only me and the peer).
    PeopleRoster(RuvoApi *api, std::optional<Channel> channel, Timers &timers, QObject *parent = nullptr);
    ~PeopleRoster() override;

    // The first refresh and the 15 s timer.
    void start();
    // Does nothing while a load runs.
    void refresh();

    void setPointerHold(bool on);
    void setFocusHold(bool on);
    bool held() const { return m_pointerHold || m_focusHold; }

    // Opens or creates the direct message; onOpened gets it while the roster lives.
    void message(const User &user, std::function<void(const Channel &)> onOpened);

    const std::optional<QList<User>> &shownMembers() const { return m_shownMembers; }
    const std::optional<QSet<QString>> &shownPresence() const { return m_shownPresence; }
    const std::optional<QList<User>> &latestMembers() const { return m_latestMembers; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<QString> &openingId() const { return m_openingId; }
    const std::optional<QString> &failedId() const { return m_failedId; }
    const QString &failedText() const { return m_failedText; }
    const std::optional<Channel> &channel() const { return m_channel; }

private:
    QList<User> inScope(const QList<User> &users) const;
    void releaseHold();
    static QCoro::Task<> load(Guard guard, PeopleRoster *self, QPointer<RuvoApi> api);
    static QCoro::Task<> openDm(Guard guard, PeopleRoster *self, QPointer<RuvoApi> api, QString username,
                                std::function<void(const Channel &)> onOpened);

    QPointer<RuvoApi> m_api;
    std::optional<Channel> m_channel;
    Timers &m_timers;
    Timer m_periodic;
    std::optional<QList<User>> m_latestMembers, m_shownMembers;
    std::optional<QSet<QString>> m_latestPresence, m_shownPresence;
    bool m_pointerHold = false;
    bool m_focusHold = false;
    bool m_loading = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_openingId;
    std::optional<QString> m_failedId;
    QString m_failedText;
};

} // namespace ruvo
