#pragma once
// Call records as the server sends them (in the list of calls, in the answer of starting or
// answering a call, in the account socket's "call" envelope) stay plain JSON maps; these are the
// rules every part of the application reads them by, and the start flow that joins the call a
// conversation already has.

#include "base/json.h"
#include "base/time.h"
#include "base/clock.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

// The record's "id" when it is a text.
std::optional<QString> callId(const json::Object &call);
// The record's "channel_id" when it is a text.
std::optional<QString> callChannelId(const json::Object &call);
// "kind" is exactly "video"; anything else is a voice call.
bool isVideoCall(const json::Object &call);
bool isRingingCall(const json::Object &call);
bool isEndedCall(const json::Object &call);
// The caller's display name, else username, else "Someone".
QString callerName(const json::Object &call);
// The state of the user's own entry (the first whose "user_id" is theirs), or none.
std::optional<QString> callStateOf(const json::Object &call, const QString &userId);
// Whether the call rings for that user now: ringing, a direct message, called by another member,
// the user's own state ringing and an "expires_at" that parses and lies after now.
bool callRingsFor(const json::Object &call, const QString &userId, const Timestamp &now);
// False when both records carry a parsable "updated_at" and the incoming one is earlier.
bool callReplaces(const json::Object &incoming, const json::Object &held);
// The record of a "call" envelope; none when its "call" is not a map.
std::optional<json::Object> callOfEnvelope(const json::Object &envelope);
// The conversation a call names when the shell has no entry of its own: its id, the record's
// "channel_name" (else ""), the direct flag and, as the peer, the caller when readable.
Channel callPlaceholderChannel(const json::Object &call);

// The media credentials of a call answer, {"url", "token"}; none when either is missing or not a
// text (blank texts pass here and fail the join).
std::optional<QMap<QString, QString>> callCredentials(const json::Object &answer);

// Starts the call of a conversation; when the server answers 409 (the conversation already has a
// call), answers the first listed call of that conversation instead, and fails with the first
// error when there is none. The answer is the call answer {"call", "url", "token"}.
QCoro::Task<json::Object> startOrJoinCall(RuvoApi &api, QString channelId);

// Sends the user's leave of a call, given up (and aborted) after `limit`. True when it reached the
// workspace: answered, or refused for good (a 4xx: the call is gone or not the user's). A leave
// is idempotent, so one that did not reach the workspace can be sent again later.
QCoro::Task<bool> sendLeave(RuvoApi &api, QString callId, Timers &timers, Millis limit);

} // namespace ruvo
