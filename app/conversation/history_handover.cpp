/*
 * Passes history loaded by one engine to the next one on the same channel. Engines sign in with
 * opened and out with closed, which may leave a history behind; take asks the open engines first
 * and then uses what was left.
 */
#include "conversation/history_handover.h"

#include "conversation/conversation_engine.h"
#include "server/api.h"

namespace ruvo {

HistoryHandOver &HistoryHandOver::of(RuvoApi &api)
{
    if (auto *found = api.findChild<HistoryHandOver *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    // The api is the Qt parent, so it owns the new object and the next call finds it there.
    return *new HistoryHandOver(&api);
}

void HistoryHandOver::opened(ConversationEngine *engine)
{
    // A QPointer turns null when its engine is destroyed; such entries are swept out here.
    m_open.removeAll(nullptr);
    m_open.append(engine);
}

void HistoryHandOver::closed(ConversationEngine *engine, std::optional<LoadedHistory> left, qint64 nowUs)
{
    m_open.removeAll(engine);
    m_open.removeAll(nullptr);
    // Only one history is kept: a newer one replaces it, but a close with nothing loaded leaves it
    // in place.
    if (left) {
        m_left = std::move(left);
        m_leftUs = nowUs;
    }
}

std::optional<LoadedHistory> HistoryHandOver::take(const QString &channelId, const ConversationEngine *taker,
                                                   qint64 nowUs)
{
    for (const QPointer<ConversationEngine> &open : std::as_const(m_open))
        if (open && open != taker && open->channel().id() == channelId)
            if (std::optional<LoadedHistory> held = open->loadedHistory())
                return held;
    // Removed whatever the outcome, even when the channel differs. An age of 1999999 us is
    // accepted, 2000000 is not, and neither is a negative one.
    std::optional<LoadedHistory> left = std::exchange(m_left, std::nullopt);
    if (left && left->channelId == channelId && nowUs - m_leftUs >= 0 && nowUs - m_leftUs < kWaitUs)
        return left;
    return std::nullopt;
}

} // namespace ruvo
