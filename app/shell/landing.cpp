/*
 * Turns the landing value kept on the device into a LandingState and back, and decides from it
 * where a start leads. LandingStore::load parses through fromJson and gives up after a time limit;
 * save writes what toText makes. The functions in the landing namespace keep no state and work on
 * their arguments alone. location asks fresh itself, while item and conversation are handed a
 * fresh flag and do not compare accounts, so their caller must see that the saved id belongs to
 * the signed-in account.
 */
#include "shell/landing.h"

#include "base/async.h"
#include "platform/secure_storage.h"
#include "server/api.h"

#include <algorithm>

namespace ruvo {

namespace {

// Wraps the read in a Task of the exact type withTimeout is given. The key is taken by value, so
// the coroutine keeps its own copy; the storage is only referenced and must outlive the read.
QCoro::Task<std::optional<QString>> readValue(platform::SecureStorage &storage, QString key)
{
    auto readTask = storage.read(std::move(key));
    co_return co_await std::move(readTask);
}

} // namespace

// ---- the state ----

std::optional<LandingState> LandingState::fromJson(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    const json::Value *account = json::find(o, "account");
    if (!account || !account->is_string() || account->get_string().empty())
        return std::nullopt;
    LandingState state;
    state.account = json::str(account->get_string());
    if (const json::Value *location = json::find(o, "location")) {
        // A location of the wrong type gives up the whole value, whereas a conversation or
        // launch_day that is not text is merely skipped.
        if (!location->is_string())
            throw json::ParseError("\"location\" is not text");
        state.location = ShellLocation::parse(json::str(location->get_string()));
    }
    if (const json::Value *id = json::find(o, "conversation"); id && id->is_string()) {
        const QString text = json::str(id->get_string());
        // An id of 128 UTF-16 units is kept; one of 129, or an empty one, counts as absent.
        if (!text.isEmpty() && text.size() <= kMaxConversationId)
            state.conversationId = text;
    }
    if (const json::Value *at = json::find(o, "unfocused_at"); at && json::isInteger(*at)) {
        const auto ms = json::wholeNumber(*at, json::Fractions::refused, -kMaxEpochMs, kMaxEpochMs);
        if (!ms)
            throw json::ParseError("\"unfocused_at\" is out of range");
        state.unfocusedAt = Timestamp::fromMs(*ms);
    }
    if (const json::Value *day = json::find(o, "launch_day"); day && day->is_string())
        state.launchDay = json::str(day->get_string());
    return state;
}

json::Object LandingState::toJson() const
{
    json::Object o;
    o["account"] = json::value(account);
    if (location)
        o["location"] = json::value(location->storedForm());
    if (conversationId)
        o["conversation"] = json::value(*conversationId);
    if (unfocusedAt)
        o["unfocused_at"] = unfocusedAt->ms();
    if (launchDay)
        o["launch_day"] = json::value(*launchDay);
    return o;
}

QString LandingState::toText() const { return json::toQString(toJson()); }

LandingState LandingState::copyWith(const std::optional<ShellLocation> &newLocation, bool clearUnfocused,
                                    const std::optional<QString> &newConversationId,
                                    const std::optional<QString> &newLaunchDay,
                                    const std::optional<Timestamp> &newUnfocusedAt) const
{
    // The account always carries over.
    LandingState next = *this;
    // Location is replaced even by none, so a caller that wants to keep it must pass the current
    // one. For the other optional arguments none means "keep".
    next.location = newLocation;
    if (newConversationId)
        next.conversationId = newConversationId;
    // Clearing wins when a new time is passed as well.
    if (clearUnfocused)
        next.unfocusedAt.reset();
    else if (newUnfocusedAt)
        next.unfocusedAt = newUnfocusedAt;
    if (newLaunchDay)
        next.launchDay = newLaunchDay;
    return next;
}

// ---- the store ----

QCoro::Task<std::optional<LandingState>> LandingStore::load()
{
    try {
        QCoro::Task<std::optional<QString>> reading = readValue(m_storage, key);
        auto bounded = withTimeout<std::optional<QString>>(m_timers, kReadLimit, std::move(reading));
        const std::optional<std::optional<QString>> text = co_await std::move(bounded);
        // The outer optional is empty when the time ran out, the inner one when nothing is stored.
        if (!text || !*text)
            co_return std::nullopt;
        // Errors from the parser and from fromJson both end in the catch below, so a damaged value
        // counts as none.
        co_return LandingState::fromJson(json::parse(**text));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> LandingStore::save(LandingState state)
{
    try {
        auto writeTask = m_storage.write(key, state.toText());
        co_await std::move(writeTask);
    } catch (...) {
    }
}

// ---- helpers ----

namespace landing {

QString accountKey(const RuvoApi &api) { return api.origin() + QLatin1Char('|') + api.meId().value_or(QString()); }

QString dayKey(const Timestamp &time) { return time.toLocal().date().toString(QStringLiteral("yyyy-MM-dd")); }

bool fresh(const std::optional<LandingState> &state, const QString &key, const Timestamp &now)
{
    // A state without a launch day never equals today's key, so it is fresh. A start at 00:01 is
    // fresh too if the saved day is the one that ended a minute before.
    if (!state || state->account != key || state->launchDay != dayKey(now))
        return true;
    // Exactly 2 hours (7,200,000,000 µs) is already fresh, one microsecond less is not. Without an
    // unfocused time the state is not fresh.
    return state->unfocusedAt && now.us - state->unfocusedAt->us >= kFreshAfterUs;
}

ShellLocation location(const std::optional<LandingState> &state, const QString &key, const Timestamp &now)
{
    if (!state || fresh(state, key, now) || !state->location)
        return ShellLocation::pane(ShellPane::inbox);
    return *state->location;
}

namespace {

bool listed(const QList<Channel> &channels, const QString &id)
{
    return std::any_of(channels.begin(), channels.end(), [&](const Channel &c) { return c.id() == id; });
}

} // namespace

std::optional<NeedsYouGroup> item(const QList<Channel> &channels, const QList<NeedsYouGroup> &items, bool fresh,
                                  const std::optional<QString> &savedConversationId)
{
    // The saved conversation can still be shown, so no group takes its place.
    if (!fresh && savedConversationId && listed(channels, *savedConversationId))
        return std::nullopt;
    // The order of items decides; groups whose conversation is not listed are passed over.
    for (const NeedsYouGroup &group : items)
        if (listed(channels, group.channelId))
            return group;
    return std::nullopt;
}

std::optional<QString> conversation(const QList<Channel> &channels, bool fresh, const QStringList &candidateIds,
                                    const std::optional<QString> &savedConversationId)
{
    std::optional<QString> first;
    for (const QString &id : candidateIds) {
        if (listed(channels, id)) {
            first = id;
            break;
        }
    }
    // A fresh start prefers the first listed candidate to the saved conversation; otherwise the
    // saved one comes first and the candidate is the fallback.
    if (fresh && first)
        return first;
    if (savedConversationId && listed(channels, *savedConversationId))
        return savedConversationId;
    if (first)
        return first;
    QList<Channel> unreadDms;
    for (const Channel &c : channels)
        if (c.isDm() && c.unread() > 0)
            unreadDms.append(c);
    // Oldest last message first, those without a time at the end: times 300, none, 100 become 100,
    // 300, none, and 100 is chosen. The stable sort keeps list order between equals.
    std::stable_sort(unreadDms.begin(), unreadDms.end(), [](const Channel &a, const Channel &b) {
        if (!a.lastMessageAt() || !b.lastMessageAt())
            return a.lastMessageAt().has_value() && !b.lastMessageAt().has_value();
        return a.lastMessageAt()->us < b.lastMessageAt()->us;
    });
    if (!unreadDms.isEmpty())
        return unreadDms.first().id();
    // Last resort: the first listed conversation that is neither direct nor private.
    for (const Channel &c : channels)
        if (!c.isDm() && !c.isPrivate())
            return c.id();
    return std::nullopt;
}

InboxItemTarget targetOf(const NeedsYouGroup &group)
{
    InboxItemTarget target;
    target.channelId = group.channelId;
    target.rowKey = group.rowKey();
    target.kind = group.kind ? wireName(*group.kind) : QString();
    target.refId = group.refId;
    target.messageId = group.anchorMessageId;
    target.parentId = group.parentId;
    return target;
}

} // namespace landing

} // namespace ruvo
