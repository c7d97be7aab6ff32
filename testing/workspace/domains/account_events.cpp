/*
 * Serves channel deletion and passes raw frames to a user's account sockets. The route checks what
 * kind of channel it is, then who is asking, then the proof of intent, and hands over to
 * ConversationsDomain only when these pass. A failed check throws an ApiError, so nothing has been
 * changed by then.
 */
#include "workspace/domains/account_events.h"

#include "workspace/core/api_error.h"
#include "workspace/core/api_router.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

AccountEventsDomain::AccountEventsDomain(WorkspaceState &state)
    : Domain(state), m_conversations(state.get<ConversationsDomain>()), m_people(state.get<PeopleDomain>())
{}

void AccountEventsDomain::send(const QString &userId, const json::Object &frame) { m_state.toAccount(userId, frame); }

void AccountEventsDomain::addRoutes(ApiRouter &r)
{
    r.add("DELETE", "/api/channels/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        const QString channelId = c.params[0];
        const ChannelRec &channel = m_conversations.accessibleChannel(c.userId, channelId);
        if (channel.isDm)
            throw ApiError(400, QStringLiteral("Direct messages cannot be deleted."));
        if (channel.ownerId != c.userId && m_people.rec(c.userId).role != QLatin1String("admin"))
            throw ApiError(403, QStringLiteral("Only the channel's owner or an admin can delete it."));
        // Proof of intent: the version the deleting person saw and the name they typed.
        const std::optional<qint64> version = c.integer("version");
        const QString typed = c.text("confirm_name", false);
        if (!version || typed.isEmpty())
            throw ApiError(400, QStringLiteral("Type the channel's name to delete it."));
        // Checked before the name, so someone who opened the channel before a change is told about
        // the change and not about a typing mistake. With version 3 sent and the channel at 4, the
        // answer is 409.
        if (*version != channel.version)
            throw ApiError(409, QStringLiteral("This channel changed since you opened it."));
        if (typed != channel.name)
            throw ApiError(400, QStringLiteral("The name you typed does not match the channel's name."));
        // channel is a reference, so nothing may read it after this call.
        m_conversations.deleteChannel(channelId, c.userId);
        json::Object o;
        o["ok"] = true;
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
