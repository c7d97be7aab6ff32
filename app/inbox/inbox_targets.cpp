#include "inbox/inbox_targets.h"

namespace ruvo {

QString nameOf(InboxItemIntent intent)
{
    switch (intent) {
    case InboxItemIntent::open:
        return QStringLiteral("open");
    case InboxItemIntent::reply:
        return QStringLiteral("reply");
    case InboxItemIntent::callBack:
        return QStringLiteral("callBack");
    }
    return {};
}

QString InboxItemTarget::toString() const
{
    return QStringLiteral("InboxTarget.item(%1, %2, %3, %4)").arg(channelId, kind, refId, nameOf(intent));
}

InboxTarget InboxTarget::conversation(QString channelId)
{
    return InboxTarget(InboxConversationTarget{std::move(channelId)});
}

InboxTarget InboxTarget::item(QString channelId, QString rowKey, QString kind, QString refId, QString messageId,
                              QString parentId, InboxItemIntent intent)
{
    return InboxTarget(InboxItemTarget{std::move(channelId), std::move(rowKey), std::move(kind), std::move(refId),
                                       std::move(messageId), std::move(parentId), intent});
}

InboxTarget InboxTarget::item(InboxItemTarget target) { return InboxTarget(std::move(target)); }

InboxTarget InboxTarget::retry(QString channelId) { return InboxTarget(InboxRetryTarget{std::move(channelId)}); }

InboxTarget InboxTarget::joinCall(QString callId) { return InboxTarget(InboxJoinCallTarget{std::move(callId)}); }

std::optional<QString> InboxTarget::conversationToOpen() const
{
    if (auto c = asConversation())
        return c->channelId;
    if (auto i = asItem())
        return i->channelId;
    return std::nullopt;
}

QString InboxTarget::toString() const
{
    if (auto c = asConversation())
        return QStringLiteral("InboxTarget.conversation(") + c->channelId + QLatin1Char(')');
    if (auto i = asItem())
        return i->toString();
    if (auto r = asRetry())
        return QStringLiteral("InboxTarget.retry(") + r->channelId + QLatin1Char(')');
    return QStringLiteral("InboxTarget.joinCall(") + asJoinCall()->callId + QLatin1Char(')');
}

size_t qHash(const InboxTarget &t, size_t seed)
{
    const int kind = int(t.kind());
    if (auto i = t.asItem())
        return qHash(*i, qHashMulti(seed, kind));
    if (auto c = t.asConversation())
        return qHashMulti(seed, kind, c->channelId);
    if (auto r = t.asRetry())
        return qHashMulti(seed, kind, r->channelId);
    return qHashMulti(seed, kind, t.asJoinCall()->callId);
}

} // namespace ruvo
