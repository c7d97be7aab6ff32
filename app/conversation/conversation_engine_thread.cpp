/*
 * Loads, shows and refreshes the replies under one top-level message. Opening or closing a thread
 * advances m_threadGen, so an answer meant for an earlier state is dropped. Each load also keeps a
 * change log, which reconcileHistory replays on the fetched page. openInboxThread finds the parent
 * an inbox item points to and passes it to openThread, while refreshThread replaces the replies of
 * the thread already open.
 */
#include "conversation/conversation_engine.h"
#include "conversation/conversation_engine_detail.h"

#include "conversation/history_order.h"

#include <QMetaObject>

namespace ruvo {

// ---- threads ----

QCoro::Task<> ConversationEngine::openThread(Message parent)
{
    // Threads are one level deep: a reply cannot be the parent of one.
    if (parent.parentId() || m_disposed)
        co_return;
    // Advanced before the guard is taken, so of two quick calls only the later installs its
    // thread.
    m_threadGen.invalidate();
    const Guard current =
        m_api->guard(m_threadGen.current(this)).also([this] { return !m_disposed && !m_channelDeleted; });
    // Registered before the request starts, so changes arriving during it are in the log.
    ReadHandle log = beginRead();
    std::optional<QList<Message>> replies;
    try {
        QCoro::Task<QList<Message>> loading = m_api->thread(parent.id());
        replies = co_await std::move(loading);
    } catch (...) {
        // A failed load still opens the thread, with no replies and an offline notice.
        replies.reset();
    }
    if (!current)
        co_return;
    // The parent deleted during the load opens nothing.
    const QList<Message> stillThere = reconcileHistory({parent}, log.changes(), m_channel.id());
    if (stillThere.isEmpty())
        co_return;
    // The reconciled copy carries the updates and reactions that came during the load.
    m_threadParent = stillThere.first();
    if (replies) {
        m_threadReplies = reconcileHistory(*replies, log.changes(), m_channel.id(), parent.id());
        // Without this, the socket's copy of a shown reply would count as new and raise the
        // parent's count.
        for (const Message &m : std::as_const(m_threadReplies))
            m_seenIds.insert(m.id());
        m_threadNotice.reset();
    } else {
        m_threadReplies.clear();
        m_threadNotice = kThreadOffline;
    }
    notifyListeners();
    emit threadOpened();
}

void ConversationEngine::openInboxThread(const MessagesAround &window)
{
    if (!m_item)
        return;
    // The item's own parent id comes first. Otherwise an anchor that differs from the item's
    // message names the thread: message r1 with anchor p1 gives p1, while r1 with anchor r1 gives
    // none.
    QString thread;
    if (!m_item->parentId.isEmpty())
        thread = m_item->parentId;
    else if (!m_item->messageId.isEmpty() && window.anchorId != m_item->messageId)
        thread = window.anchorId;
    if (thread.isEmpty())
        return;
    // Compared when the queued call runs, so a conversation that changed in between opens nothing.
    const quint64 g0 = m_conversationGen.value();
    // After the current frame, so the list shows the window first.
    QMetaObject::invokeMethod(
        this,
        [this, g0, thread] {
            if (m_disposed || m_channelDeleted || m_conversationGen.value() != g0 || m_inboxAnchor != thread)
                return;
            for (const Message &m : std::as_const(m_messages))
                if (m.id() == thread) {
                    ruvo::detach(openThread(m));
                    return;
                }
        },
        Qt::QueuedConnection);
}

void ConversationEngine::closeThread()
{
    // Keeps a load in flight from reopening the thread.
    m_threadGen.invalidate();
    m_threadParent.reset();
    m_threadReplies.clear();
    notifyListeners();
}

void ConversationEngine::paneOpened() { closeThread(); }

QCoro::Task<> ConversationEngine::refreshThread(Guard history)
{
    // Needs an open thread. The id is copied because the parent may change during the await.
    const QString parentId = m_threadParent->id();
    const Guard thread = m_threadGen.current(this);
    ReadHandle log = beginRead();
    try {
        QCoro::Task<QList<Message>> replies = m_api->thread(parentId);
        const QList<Message> page = co_await std::move(replies);
        // The guards come first, so members are read only after they hold.
        if (history && thread && m_threadParent && m_threadParent->id() == parentId) {
            m_threadReplies = reconcileHistory(page, log.changes(), m_channel.id(), parentId);
            for (const Message &m : std::as_const(m_threadReplies))
                m_seenIds.insert(m.id());
            notifyListeners();
        }
    } catch (...) {
        // The thread keeps what it shows.
    }
}

} // namespace ruvo
