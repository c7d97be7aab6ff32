/*
 * Keeps the workspace's calls and moves each through ringing, active and ended. No timer runs
 * here: startCall, callAction, calls and call first run expireCalls, so an overdue ring is settled
 * before anyone sees or acts on it. Changes of state are then sent as a "call" frame to the
 * members of the channel. m_calls holds the calls by id and m_order the ids in starting order;
 * both get a new id together, so looking up an id from m_order finds its call.
 */
#include "workspace/domains/calls.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

namespace {
// How long a direct call rings, 45 seconds in microseconds.
constexpr qint64 kRingUs = 45LL * 1'000'000;
}

CallsDomain::CallsDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_conversations(state.get<ConversationsDomain>())
{}

void CallsDomain::setCallsEnabled(bool enabled) { m_callsEnabled = enabled; }

void CallsDomain::setMediaUrl(const QString &url) { m_mediaUrl = url; }

// A direct conversation has an empty channel_name, and so does a channel that is no longer found.
// A caller who cannot be found becomes null rather than an error.
json::Object CallsDomain::callJson(const CallRec &c) const
{
    const ChannelRec *channel = m_conversations.findChannel(c.channelId);
    const UserRec *caller = m_people.find(c.callerId);
    json::Object o;
    o["id"] = json::value(c.id);
    o["status"] = json::value(c.status);
    o["kind"] = json::value(c.kind);
    o["channel_id"] = json::value(c.channelId);
    o["channel_name"] = json::value(channel && !channel->isDm ? channel->name : QString());
    o["is_dm"] = channel && channel->isDm;
    o["caller"] = caller ? json::Value(m_people.userJson(*caller)) : json::Value(nullptr);
    json::Array participants;
    for (const auto &p : c.participants) {
        json::Object e;
        e["user_id"] = json::value(p.first);
        e["state"] = json::value(p.second);
        participants.push_back(e);
    }
    o["participants"] = participants;
    o["expires_at"] = json::value(iso(c.expiresUs));
    o["created_at"] = json::value(iso(c.createdUs));
    o["updated_at"] = json::value(iso(c.updatedUs));
    return o;
}

// Goes to all members of the channel, not just the participants, so those who never joined also
// see the call start and end.
void CallsDomain::toMembers(const CallRec &c)
{
    const ChannelRec *channel = m_conversations.findChannel(c.channelId);
    if (!channel)
        return;
    json::Object frame;
    frame["type"] = "call";
    frame["call"] = callJson(c);
    for (const QString &m : channel->members)
        m_state.toAccount(m, frame);
}

// Ends calls that rang too long. Only ringing calls are touched, so an active call never runs out,
// whatever its expires_at says. A call created at 0 is still ringing at 44,999,999 and ends at
// 45,000,000.
void CallsDomain::expireCalls()
{
    const qint64 t = m_state.now();
    for (const QString &id : std::as_const(m_order)) {
        CallRec &c = m_calls[id];
        if (c.status != QLatin1String("ringing") || c.expiresUs > t)
            continue;
        // Collected first, so that callMissed goes out only once the call is fully updated and its
        // frame sent. The caller stands as joined and is therefore not among them.
        QStringList missed;
        for (auto &p : c.participants) {
            if (p.second == QLatin1String("ringing")) {
                p.second = QStringLiteral("missed");
                missed << p.first;
            }
        }
        c.status = QStringLiteral("ended");
        c.updatedUs = m_state.stamp();
        toMembers(c);
        for (const QString &userId : std::as_const(missed))
            emit callMissed(userId, c);
    }
}

json::Object CallsDomain::startCall(const QString &userId, const QString &channelId, const QString &kind)
{
    if (!m_callsEnabled)
        throw ApiError(503, QStringLiteral("Calls are not enabled on this workspace."),
                       QStringLiteral("calls_disabled"));
    const ChannelRec &channel = m_conversations.accessibleChannel(userId, channelId);
    if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
        throw ApiError(400, QStringLiteral("Choose an audio or video call."));
    // Must come before the search for an existing call, or a ring that nobody answered would still
    // block a new one with a 409.
    expireCalls();
    for (const QString &id : std::as_const(m_order)) {
        const CallRec &c = m_calls[id];
        if (c.channelId == channelId && c.status != QLatin1String("ended"))
            throw ApiError(409, QStringLiteral("A call is already going on in this conversation."),
                           QStringLiteral("call_exists"));
    }
    CallRec c;
    c.id = m_state.newId(QStringLiteral("call"));
    c.channelId = channelId;
    c.kind = kind;
    c.callerId = userId;
    c.createdUs = m_state.stamp();
    c.updatedUs = c.createdUs;
    c.expiresUs = c.createdUs + kRingUs;
    c.participants.append({userId, QStringLiteral("joined")});
    // Only a direct call rings. In a channel the call is active at once with the caller alone in
    // it, and others are added to the participants when they act on it.
    if (channel.isDm) {
        c.status = QStringLiteral("ringing");
        for (const QString &m : channel.members) {
            if (m != userId)
                c.participants.append({m, QStringLiteral("ringing")});
        }
    } else {
        c.status = QStringLiteral("active");
    }
    m_calls.insert(c.id, c);
    m_order << c.id;
    // Sent after the call is stored. The media address and token are not in the frame; they go
    // only into the answer to the caller.
    toMembers(c);
    json::Object answer;
    answer["call"] = callJson(c);
    answer["url"] = json::value(m_mediaUrl);
    answer["token"] = json::value(secureRandomHex(16));
    return answer;
}

// Applies answer, decline or leave for one member and returns the call as it then stands. A call
// in a conversation the member cannot access gives the same 404 as an unknown one.
json::Object CallsDomain::callAction(const QString &userId, const QString &callId, const QString &action)
{
    expireCalls();
    auto it = m_calls.find(callId);
    if (it == m_calls.end() || !m_conversations.canAccess(userId, it->channelId))
        throw ApiError(404, QStringLiteral("This call no longer exists."));
    CallRec &c = *it;
    if (action != QLatin1String("answer") && action != QLatin1String("decline") && action != QLatin1String("leave"))
        throw ApiError(404, QStringLiteral("Not found."));
    // Only answering an ended call is an error. A late decline or leave passes through, changes
    // nothing and gets the ended call back, so a client may send it twice.
    if (c.status == QLatin1String("ended") && action == QLatin1String("answer"))
        throw ApiError(409, QStringLiteral("This call has ended."), QStringLiteral("call_ended"));
    if (action == QLatin1String("answer") && !m_callsEnabled)
        throw ApiError(503, QStringLiteral("Calls are not enabled on this workspace."),
                       QStringLiteral("calls_disabled"));

    // Replaces the member's earlier state, so someone who declined or left can still answer while
    // the call goes on. A member not yet listed, as in a channel call, is appended.
    auto setState = [&](const QString &state) {
        for (auto &p : c.participants) {
            if (p.first == userId) {
                p.second = state;
                return;
            }
        }
        c.participants.append({userId, state});
    };
    const ChannelRec *channel = m_conversations.findChannel(c.channelId);
    const bool isDm = channel && channel->isDm;
    if (c.status != QLatin1String("ended")) {
        if (action == QLatin1String("answer")) {
            setState(QStringLiteral("joined"));
            c.status = QStringLiteral("active");
        } else if (action == QLatin1String("decline")) {
            setState(QStringLiteral("declined"));
            // In a channel, or once a direct call is active, a decline changes just that member's
            // state.
            if (isDm && c.status == QLatin1String("ringing"))
                c.status = QStringLiteral("ended");
        } else {
            setState(QStringLiteral("left"));
            // Ringing does not count as being in the call: a caller who leaves before the other
            // side answers ends it.
            bool anyoneIn = false;
            for (const auto &p : std::as_const(c.participants))
                anyoneIn = anyoneIn || p.second == QLatin1String("joined");
            if (!anyoneIn)
                c.status = QStringLiteral("ended");
        }
        c.updatedUs = m_state.stamp();
        toMembers(c);
    }
    json::Object answer;
    answer["call"] = callJson(c);
    if (action == QLatin1String("answer")) {
        answer["url"] = json::value(m_mediaUrl);
        answer["token"] = json::value(secureRandomHex(16));
    }
    return answer;
}

// Calls that have not ended, oldest first, from the conversations the viewer can access. It is not
// const because expiring may change calls and send frames.
json::Array CallsDomain::calls(const QString &viewerId)
{
    expireCalls();
    json::Array out;
    for (const QString &id : std::as_const(m_order)) {
        const CallRec &c = m_calls[id];
        if (c.status != QLatin1String("ended") && m_conversations.canAccess(viewerId, c.channelId))
            out.push_back(callJson(c));
    }
    return out;
}

// Ended calls stay in m_calls, so they are still found here, unlike in calls.
json::Object CallsDomain::call(const QString &callId)
{
    expireCalls();
    auto it = m_calls.constFind(callId);
    if (it == m_calls.constEnd())
        throw ApiError(404, QStringLiteral("This call no longer exists."));
    return callJson(*it);
}

void CallsDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/calls", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("calls", calls(c.userId))); });
    r.add("POST", "/api/channels/{}/calls", ApiRouter::SignedIn, [this](ApiCall &c) {
        // A request without a kind starts an audio call; an unknown kind is refused by startCall.
        return jsonResponse(startCall(c.userId, c.params[0], c.optText("kind").value_or(QStringLiteral("audio"))));
    });
    // The second placeholder is the action, and callAction answers 404 for a word it does not
    // know.
    r.add("POST", "/api/calls/{}/{}", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(callAction(c.userId, c.params[0], c.params[1])); });
}

} // namespace ruvo::testing
