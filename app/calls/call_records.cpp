/*
 * Reads loosely typed call records, where a field that is absent or of the wrong type counts as no
 * value, and builds the yes-or-no rules for ringing and replacing on top of that. Two flows talk
 * to the server: startOrJoinCall turns a 409 into answering the call already listed for the
 * channel, and sendLeave reduces whatever happens to a leave to one bool.
 */
#include "calls/call_records.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "base/guard.h"
#include "server/api.h"

namespace ruvo {

namespace {

// The pointer aims into the given record, so it holds only while that record lives unchanged.
const json::Object *objectOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = o.if_contains(key);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

} // namespace

std::optional<QString> callId(const json::Object &call) { return json::textIf(call, "id"); }

std::optional<QString> callChannelId(const json::Object &call) { return json::textIf(call, "channel_id"); }

// An empty optional never equals a text, so a missing field makes this check and the two below
// false.
bool isVideoCall(const json::Object &call) { return json::textIf(call, "kind") == QStringLiteral("video"); }

bool isRingingCall(const json::Object &call) { return json::textIf(call, "status") == QStringLiteral("ringing"); }

bool isEndedCall(const json::Object &call) { return json::textIf(call, "status") == QStringLiteral("ended"); }

QString callerName(const json::Object &call)
{
    if (const json::Object *caller = objectOf(call, "caller")) {
        // An empty display name is passed over like a missing one, so the username still gets its
        // turn.
        if (const auto name = json::textIf(*caller, "display_name"); name && !name->isEmpty())
            return *name;
        if (const auto username = json::textIf(*caller, "username"); username && !username->isEmpty())
            return *username;
    }
    return QStringLiteral("Someone");
}

std::optional<QString> callStateOf(const json::Object &call, const QString &userId)
{
    const json::Value *list = call.if_contains("participants");
    if (!list || !list->is_array())
        return std::nullopt;
    for (const json::Value &entry : list->get_array()) {
        if (!entry.is_object())
            continue;
        const json::Object &p = entry.get_object();
        // The first entry of the user decides even when it has no state; later ones are not looked
        // at.
        if (json::textIf(p, "user_id") == userId)
            return json::textIf(p, "state");
    }
    return std::nullopt;
}

bool callRingsFor(const json::Object &call, const QString &userId, const Timestamp &now)
{
    if (!isRingingCall(call))
        return false;
    const json::Value *dm = call.if_contains("is_dm");
    if (!dm || !dm->is_bool() || !dm->get_bool())
        return false;
    const json::Object *caller = objectOf(call, "caller");
    const auto callerId = caller ? json::textIf(*caller, "id") : std::nullopt;
    // A caller without an id is refused as well, because it could not be told apart from the user
    // calling.
    if (!callerId || *callerId == userId)
        return false;
    if (callStateOf(call, userId) != QStringLiteral("ringing"))
        return false;
    const auto expires = json::timeIf(call, "expires_at");
    // Strictly later: a call whose expiry equals now no longer rings.
    return expires && *expires > now;
}

bool callReplaces(const json::Object &incoming, const json::Object &held)
{
    const auto incomingAt = json::timeIf(incoming, "updated_at");
    const auto heldAt = json::timeIf(held, "updated_at");
    // The incoming record wins unless it is proven older. With 10:00:05 held, 10:00:03 is refused,
    // while 10:00:05 or an unreadable time replaces it.
    return !(incomingAt && heldAt && *incomingAt < *heldAt);
}

std::optional<json::Object> callOfEnvelope(const json::Object &envelope)
{
    if (const json::Object *call = objectOf(envelope, "call"))
        return *call;
    return std::nullopt;
}

Channel callPlaceholderChannel(const json::Object &call)
{
    Channel::Data d;
    d.id = callChannelId(call).value_or(QString());
    d.name = json::textIf(call, "channel_name").value_or(QString());
    const json::Value *dm = call.if_contains("is_dm");
    d.isDm = dm && dm->is_bool() && dm->get_bool();
    if (const json::Object *caller = objectOf(call, "caller")) {
        try {
            d.peer = User::fromJson(*caller);
        } catch (const json::ParseError &) {
            // A caller that does not read as a person leaves the conversation without a peer.
        }
    }
    return Channel(std::move(d));
}

std::optional<QMap<QString, QString>> callCredentials(const json::Object &answer)
{
    const auto url = json::textIf(answer, "url");
    const auto token = json::textIf(answer, "token");
    if (!url || !token)
        return std::nullopt;
    return QMap<QString, QString>{{QStringLiteral("url"), *url}, {QStringLiteral("token"), *token}};
}

QCoro::Task<json::Object> startOrJoinCall(RuvoApi &api, QString channelId)
{
    // The api is held only by reference, so it may be gone when a request returns; this is asked
    // after each await that is followed by more work.
    const Guard alive(&api);
    // Carries the 409 out of the handler, because C++ allows no co_await inside a catch block. It
    // is rethrown when the api is gone or no listed call fits.
    std::exception_ptr first;
    try {
        auto startCallTask = api.startCall(channelId);
        co_return co_await std::move(startCallTask);
    } catch (const ApiException &e) {
        if (e.status() != 409)
            throw;
        first = std::current_exception();
    }
    if (!alive)
        std::rethrow_exception(first);
    // A failure of this request, or of the answer below, reaches the caller as itself and not as
    // the 409.
    auto callsTask = api.calls();
    const QList<json::Object> calls = co_await std::move(callsTask);
    if (!alive)
        std::rethrow_exception(first);
    for (const json::Object &call : calls) {
        const auto id = callId(call);
        if (id && callChannelId(call) == channelId && !isEndedCall(call)) {
            auto answerCallTask = api.answerCall(*id);
            co_return co_await std::move(answerCallTask);
        }
    }
    std::rethrow_exception(first);
}

QCoro::Task<bool> sendLeave(RuvoApi &api, QString callId, Timers &timers, Millis limit)
{
    // No error leaves this block. A refusal with 404 gives true; a 503, a status of 0, a time-out
    // or any other exception gives false.
    try {
        // The limit throws the switch, so a leave that never answers is aborted, not left running.
        const AbortSignal stop;
        // The same switch goes to the request and to the time limit, which is how the limit can
        // abort the request.
        QCoro::Task<json::Object> leave = api.callAction(std::move(callId), QStringLiteral("leave"), stop);
        QCoro::Task<std::optional<json::Object>> bounded =
            withTimeout<json::Object>(timers, limit, stop, std::move(leave));
        const std::optional<json::Object> answer = co_await std::move(bounded);
        co_return answer.has_value();
    } catch (const ApiException &e) {
        // No answer, or the workspace's gateway answering for it: the workspace never saw it.
        co_return e.status() > 0 && e.status() < 500;
    } catch (...) {
        co_return false;
    }
}

} // namespace ruvo
