#pragma once
// Where the clear-desk shell starts: the last location and conversation of the signed-in account,
// when the window lost focus and the day of the last start, kept in the device store under
// "ruvo.landing.v1" (one value for every account of the device).

#include "base/clock.h"
#include "base/json.h"
#include "base/time.h"
#include "inbox/needs_you_records.h"
#include "inbox/inbox_targets.h"
#include "server/api_models.h"
#include "shell/shell_location.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

namespace platform {
class SecureStorage;
}

class LandingState {
public:
    static constexpr qsizetype kMaxConversationId = 128;

    QString account;
    std::optional<ShellLocation> location;
    std::optional<QString> conversationId;
    std::optional<Timestamp> unfocusedAt;
    std::optional<QString> launchDay;

    // None unless an object with a non-empty "account"; throws json::ParseError where the whole
    // value must be ignored ("location" not text, "unfocused_at" out of range).
    static std::optional<LandingState> fromJson(const json::Value &value);
    // Keys in the order account, location, conversation, unfocused_at, launch_day; absent ones left out.
    json::Object toJson() const;
    // The compact JSON text the store holds.
    QString toText() const;
    LandingState copyWith(const std::optional<ShellLocation> &location, bool clearUnfocused = false,
                          const std::optional<QString> &conversationId = std::nullopt,
                          const std::optional<QString> &launchDay = std::nullopt,
                          const std::optional<Timestamp> &unfocusedAt = std::nullopt) const;

    friend bool operator==(const LandingState &, const LandingState &) = default;
};

class LandingStore {
public:
    static inline const QString key = QStringLiteral("ruvo.landing.v1");
    static constexpr Millis kReadLimit{400};

    LandingStore(platform::SecureStorage &storage, Timers &timers) : m_storage(storage), m_timers(timers) {}

    // The stored state, or none on any failure (time-out, read error, bad text or type).
    QCoro::Task<std::optional<LandingState>> load();
    // Writes the state; failures are ignored.
    QCoro::Task<> save(LandingState state);

private:
    platform::SecureStorage &m_storage;
    Timers &m_timers;
};

namespace landing {

constexpr qint64 kFreshAfterUs = 7'200'000'000; // 2 hours unfocused

// Origin, "|" and the signed-in user's id (nothing after the bar when none).
QString accountKey(const RuvoApi &api);
// The local date: "2026-03-07".
QString dayKey(const Timestamp &time);
// False only for the same account, the same day and less than 2 hours unfocused.
bool fresh(const std::optional<LandingState> &state, const QString &key, const Timestamp &now);
ShellLocation location(const std::optional<LandingState> &state, const QString &key, const Timestamp &now);
// The needs-you group to land on, when one should be.
std::optional<NeedsYouGroup> item(const QList<Channel> &channels, const QList<NeedsYouGroup> &items, bool fresh,
                                  const std::optional<QString> &savedConversationId);
// The conversation to show when none is open.
std::optional<QString> conversation(const QList<Channel> &channels, bool fresh, const QStringList &candidateIds,
                                    const std::optional<QString> &savedConversationId);
// What opens a group's conversation at the group.
InboxItemTarget targetOf(const NeedsYouGroup &group);

} // namespace landing

} // namespace ruvo
