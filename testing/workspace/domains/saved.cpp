/*
 * Keeps an ordered list of message ids per user and turns it into messages when asked. Only ids
 * are stored, so edits and access changes show up at the next read, while deleted messages are
 * dropped from all lists through a signal from the conversations domain.
 */
#include "workspace/domains/saved.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"

namespace ruvo::testing {

SavedDomain::SavedDomain(WorkspaceState &state) : Domain(state), m_conversations(state.get<ConversationsDomain>())
{
    connect(&m_conversations, &ConversationsDomain::messageDeleted, this, [this](const MessageRec &m) {
        for (auto &list : m_saved)
            list.removeAll(m.id);
    });
}

void SavedDomain::saveMessage(const QString &userId, const QString &messageId)
{
    // The result is not needed; the call stands here as the access check, before the list is
    // changed.
    m_conversations.accessibleMessage(userId, messageId);
    QStringList &list = m_saved[userId];
    // Removing first keeps an id from appearing twice and moves a message saved again to the
    // front: saving b in [a, b] gives [b, a].
    list.removeAll(messageId);
    list.prepend(messageId);
}

void SavedDomain::unsaveMessage(const QString &userId, const QString &messageId)
{
    if (!m_saved[userId].removeAll(messageId))
        throw ApiError(404, QStringLiteral("This message is not saved."));
}

json::Array SavedDomain::savedMessages(const QString &userId) const
{
    json::Array out;
    for (const QString &id : m_saved.value(userId)) {
        const MessageRec *m = m_conversations.findMessage(id);
        // Messages out of reach are skipped but stay in the list, so they return if access does.
        if (!m || !m_conversations.canAccess(userId, m->channelId))
            continue;
        out.push_back(m_conversations.messageJson(*m));
    }
    return out;
}

void SavedDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/saved", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("messages", savedMessages(c.userId))); });
    r.add("POST", "/api/saved/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        saveMessage(c.userId, c.params[0]);
        json::Object o;
        o["saved"] = true;
        o["message_id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
    r.add("DELETE", "/api/saved/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        unsaveMessage(c.userId, c.params[0]);
        json::Object o;
        o["saved"] = false;
        o["message_id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
