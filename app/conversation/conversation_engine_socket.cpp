/*
 * Keeps the live socket of one conversation and turns what arrives on it into changes of the
 * loaded history. Signals of the current socket are queued, and takeSocketItem routes each item to
 * its handler, which ignores it once the engine is disposed or the channel deleted. Changes to
 * messages go into the log of reads in flight as well as into the main list, the open thread and
 * its parent, so that a page fetched meanwhile cannot undo them. A failed connection is tried
 * again after a backoff delay unless the server refused access.
 */
#include "conversation/conversation_engine.h"
#include "conversation/conversation_engine_detail.h"

#include "compose/outbox.h"
#include "conversation/history_order.h"

#include <algorithm>
#include <chrono>

namespace ruvo {

using conversation_detail::isAccessFailure;

// ---- the channel socket ----

QCoro::Task<> ConversationEngine::connectConversation()
{
    // m_connecting covers the time of the await, when m_socket is still empty, so that a timer and
    // a direct call cannot open two sockets.
    if (m_disposed || m_channelDeleted || m_connecting || m_socket || m_accessDenied
        || (m_outbox && m_outbox->needsSignIn()))
        co_return;
    m_reconnectTimer.cancel();
    m_connecting = true;
    // Both guards are for what may change during the await. Members may be touched only once alive
    // has been checked.
    const Guard alive(this);
    const Guard current = mounted();
    SocketPtr socket;
    std::exception_ptr error;
    try {
        QCoro::Task<SocketPtr> connecting = m_connector(m_channel.id());
        socket = co_await std::move(connecting);
    } catch (...) {
        // Kept for later: the failure path writes members, which must wait for the check of alive.
        error = std::current_exception();
    }
    if (!alive)
        co_return; // a socket that came too late closes as it is dropped
    // Cleared before the other exits, or a dropped result would block each later attempt at the
    // first check.
    m_connecting = false;
    if (!current || m_channelDeleted)
        co_return;
    if (!error) {
        // Access or sign-in may have been lost during the handshake; the new socket is then
        // dropped and no retry is set here.
        if (m_accessDenied || (m_outbox && m_outbox->needsSignIn()) || !socket)
            co_return;
        m_socket = socket;
        m_reconnectBackoff.reset();
        m_socketStatus = kOnline;
        notifyListeners();
        RuvoSocket *s = socket.get();
        // An item counts only while its sender is still the current socket, so a replaced one
        // cannot change the state.
        QObject::connect(s, &RuvoSocket::statusChanged, this, [this, s](const QString &status) {
            if (m_socket.get() == s)
                m_socketQueue.push({.kind = SocketItem::Kind::status, .status = status});
        });
        QObject::connect(s, &RuvoSocket::messageReceived, this, [this, s](const Message &m) {
            if (m_socket.get() == s)
                m_socketQueue.push({.kind = SocketItem::Kind::message, .message = m});
        });
        QObject::connect(s, &RuvoSocket::eventReceived, this, [this, s](const json::Object &event) {
            if (m_socket.get() == s)
                m_socketQueue.push({.kind = SocketItem::Kind::event, .event = event});
        });
        // With an inbox item and its anchor set, this wait is not started; a "subscribed" event or
        // an online status can still lead to a reload.
        if (!(m_item && m_inboxAnchor))
            awaitSubscription();
        co_return;
    }
    m_socketStatus = kOffline;
    // A refusal (401, 403, 404 or 409) ends the retries; another failure, such as a 503, goes on
    // to the backoff.
    m_accessDenied = isAccessFailure(error);
    notifyListeners();
    if (!m_accessDenied)
        scheduleReconnect();
}

// The reload after a (re)connection runs on the server's "subscribed": a read made before the
// subscription holds could miss what is posted in between. A server that never acknowledges
// gets it after a short wait instead, so each connection costs one reload, not two (the second
// would abandon the first half-way).
void ConversationEngine::awaitSubscription()
{
    // Held in a member so that "subscribed" or closeSocket can cancel it before it fires.
    m_subscribedWait = m_timers.start(kSubscribedWait, [this] {
        if (!m_disposed && !m_channelDeleted)
            ruvo::detach(reloadHistory(true));
    });
}

void ConversationEngine::scheduleReconnect()
{
    const std::optional<Millis> delay = m_reconnectBackoff.next();
    // A backoff that gives no delay ends the retries: no timer is set.
    if (!delay)
        return;
    m_reconnectTimer = m_timers.start(*delay, [this] { ruvo::detach(connectConversation()); });
}

void ConversationEngine::takeSocketItem(const SocketItem &item)
{
    switch (item.kind) {
    case SocketItem::Kind::status:
        onSocketStatus(item.status);
        break;
    case SocketItem::Kind::message:
        acceptMessage(item.message);
        break;
    case SocketItem::Kind::event:
        onEvent(item.event);
        break;
    }
}

// m_socket is emptied before close() runs, and the signals are cut first, so nothing the closing
// socket emits reaches this engine. The local pointer holds the socket until close() returns.
// Without a socket, the wait and the queue are still cleared.
void ConversationEngine::closeSocket()
{
    m_subscribedWait.cancel();
    m_socketQueue.clear(); // a closed socket says nothing more
    if (SocketPtr s = std::exchange(m_socket, {})) {
        QObject::disconnect(s.get(), nullptr, this, nullptr);
        s->close();
    }
}

void ConversationEngine::onSocketStatus(const QString &status)
{
    if (m_disposed || m_channelDeleted)
        return;
    m_socketStatus = status;
    notifyListeners();
    // A socket can come back online without a new connectConversation, so the reload wait starts
    // here too, and the outbox is flushed.
    if (status == kOnline) {
        awaitSubscription();
        if (m_outbox)
            ruvo::detach(m_outbox->flush());
    }
}

void ConversationEngine::onEvent(const json::Object &event)
{
    if (m_disposed || m_channelDeleted)
        return;
    const std::optional<QString> type = json::textIf(event, "type");
    if (!type)
        return;
    const QString &t = *type;
    if (t == QLatin1String("subscribed")) {
        // The acknowledgement takes the place of the wait: left running, the timer would cause a
        // second reload.
        if (json::textIf(event, "channel_id") == m_channel.id()) {
            m_subscribedWait.cancel();
            ruvo::detach(reloadHistory(true));
        }
    } else if (t == QLatin1String("channel_deleted")) {
        if (json::textIf(event, "channel_id") == m_channel.id())
            handleChannelDeleted();
    } else if (t == QLatin1String("workspace_changed")) {
        // A receiver of the first signal may destroy the engine, so alive is checked before the
        // second.
        const Guard alive(this);
        emit workbenchRefresh();
        if (alive)
            emit activity();
    } else if (t == QLatin1String("typing")) {
        const std::optional<QString> userId = json::textIf(event, "user_id");
        // One's own typing is not shown. An event without a user_id cannot be matched and goes on.
        if (userId && userId == m_api->meId())
            return;
        const std::optional<QString> username = json::textIf(event, "username");
        showTyping(username && !username->isEmpty() ? *username : kSomeone);
    } else if (t == QLatin1String("presence")) {
        const std::optional<QString> userId = json::textIf(event, "user_id");
        const json::Value *online = json::find(event, "online");
        // A missing or non-boolean value is ignored rather than taken as offline.
        if (!userId || !online || !online->is_bool())
            return;
        emit presence(*userId, online->as_bool());
    } else if (t == QLatin1String("reaction")) {
        const auto id = json::textIf(event, "message_id");
        const auto emoji = json::textIf(event, "emoji");
        const auto username = json::textIf(event, "username");
        if (!id || !emoji || !username)
            return;
        // An action other than "add", a missing one included, removes the reaction.
        applyReaction(*id, *emoji, *username, json::textIf(event, "action") == QStringLiteral("add"));
    } else if (t == QLatin1String("message_updated")) {
        const json::Value *body = json::find(event, "message");
        std::optional<Message> updated;
        // An object is parsed and applied. A missing or null body still emits activity but changes
        // no message. Another type, or an object that does not parse, ends the event here.
        if (body && body->is_object()) {
            try {
                updated = Message::fromJson(body->get_object());
            } catch (const json::ParseError &) {
                return;
            }
        } else if (body && !body->is_null()) {
            return;
        }
        const Guard alive(this);
        emit activity();
        if (alive && updated)
            applyUpdate(*updated);
    } else if (t == QLatin1String("message_deleted")) {
        const auto id = json::textIf(event, "message_id");
        if (!id)
            return;
        const Guard alive(this);
        emit activity();
        if (alive)
            applyDelete(*id);
    }
}

void ConversationEngine::acceptMessage(const Message &m)
{
    if (m_disposed || m_channelDeleted || m.channelId() != m_channel.id() || m_seenIds.contains(m.id()))
        return;
    // Marked seen first: while the id stays in the set, a repeat stops at the check above and
    // raises no count twice.
    m_seenIds.insert(m.id());
    record(HistoryChange::accepted(m));
    const Guard alive(this);
    emit activity();
    if (!alive)
        return;
    if (m.parentId()) {
        const QString &parent = *m.parentId();
        if (m_threadParent && m_threadParent->id() == parent) {
            const bool there = std::any_of(m_threadReplies.cbegin(), m_threadReplies.cend(),
                                           [&](const Message &r) { return r.id() == m.id(); });
            if (!there)
                m_threadReplies.append(m);
        }
        for (Message &top : m_messages)
            if (top.id() == parent) {
                // The count rises whether or not the thread is open, for example from 2 to 3.
                top = top.copyWith({.replyCount = top.replyCount() + 1});
                break;
            }
        notifyListeners();
        return;
    }
    // Every loaded id is in the seen set, so the check above already kept out a second copy.
    // One from before the first loaded message while earlier history is not loaded (a repeat of
    // one let go) has its place there: paging back reads it.
    if (m_hasOlder && !m_messages.isEmpty() && compareHistoryOrder(m, m_messages.first()) < 0) {
        // Nothing of the message is held, so its id must not stay in the set and block a later
        // copy.
        m_seenIds.remove(m.id());
        return;
    }
    // The view follows only if the list reaches the newest message and the reader is at its end or
    // wrote this one. For a reader far up, another person's message is just counted, while their
    // own moves the view down.
    const bool own = m_api->meId() && m.userId() == *m_api->meId();
    const bool follows = !m_hasNewer && (atViewEnd() || own);
    if (follows) {
        emit arrived(m.id());
        if (!alive)
            return;
    }
    // Keeps the list from growing without end while the reader is elsewhere: after kKeptAway
    // messages added that way, the newer end is let go. m_hasNewer is tested again below because
    // this call may change it.
    if (!m_hasNewer && !follows && !keepsToEnd() && m_keptAway >= kKeptAway && !m_messages.isEmpty())
        letGoNewer();
    // An inbox window, or a list that let newer messages go, loads none: they are read again on
    // the way to the end.
    if (!m_hasNewer) {
        m_messages.append(m);
        // An empty client id is left out, since unrelated messages could share it.
        if (m.clientId() && !m.clientId()->isEmpty())
            m_clientIds.insert(*m.clientId());
        if (!follows)
            ++m_keptAway;
    } else if (m_newerLetGo) {
        m_seenIds.remove(m.id()); // nothing of it is held; reading it again takes it in
    }
    // Counted even if the message was not loaded, unlike m_keptAway, which counts only those
    // appended.
    if (!follows)
        ++m_unseen;
    notifyListeners();
    letGoFarHistory();
    if (follows) {
        if (m_item && m_pinAnchored)
            m_pinAnchored = false; // held at the end from here
        markReadAfterPaint();
        // Comes last, when the list already holds the message to scroll to.
        emit scrollToEnd(true, true);
    }
}

// A message can be in the list and also be the parent of the open thread, so all the places are
// searched. An update for a message held nowhere still goes into the log.
void ConversationEngine::applyUpdate(const Message &m)
{
    record(HistoryChange::updated(m));
    for (Message &x : m_messages)
        if (x.id() == m.id()) {
            // When the client id changes, the old one is forgotten with the loaded entry. The
            // message itself stays loaded, so its id goes back into the seen set before the new
            // client id is added.
            if (x.clientId() != m.clientId()) {
                forgetLoaded(x);
                m_seenIds.insert(x.id());
                if (m.clientId() && !m.clientId()->isEmpty())
                    m_clientIds.insert(*m.clientId());
            }
            x = m;
            break;
        }
    for (Message &x : m_threadReplies)
        if (x.id() == m.id()) {
            x = m;
            break;
        }
    if (m_threadParent && m_threadParent->id() == m.id())
        m_threadParent = m;
    notifyListeners();
}

// The id is not taken out of m_seenIds, so a late repeat of a deleted message that was seen stays
// out.
void ConversationEngine::applyDelete(const QString &id)
{
    record(HistoryChange::deleted(id));
    m_messages.removeIf([&](const Message &m) {
        if (m.id() != id)
            return false;
        if (m.clientId())
            m_clientIds.remove(*m.clientId());
        return true;
    });
    m_threadReplies.removeIf([&](const Message &m) { return m.id() == id; });
    if (m_threadParent && m_threadParent->id() == id) {
        // Invalidated so that a thread load in flight drops its result instead of bringing the
        // deleted thread back.
        m_threadGen.invalidate();
        m_threadParent.reset();
        m_threadReplies.clear();
    }
    notifyListeners();
    emit messageDeleted(id);
}

// Replaces the whole set of reactions, where applyReaction changes one user's. The log gets one
// full update, made from the first copy found, however many places hold the message; if none does,
// nothing is logged.
void ConversationEngine::applyReactions(const QString &id, const Reactions &reactions)
{
    if (m_disposed)
        return;
    bool recorded = false;
    auto replace = [&](Message &m) {
        m = m.copyWith({.reactions = reactions});
        if (!recorded) {
            record(HistoryChange::updated(m));
            recorded = true;
        }
    };
    for (Message &m : m_messages)
        if (m.id() == id)
            replace(m);
    for (Message &m : m_threadReplies)
        if (m.id() == id)
            replace(m);
    if (m_threadParent && m_threadParent->id() == id)
        replace(*m_threadParent);
    notifyListeners();
}

// Logged as a single step rather than as the resulting message, so a replay builds on the
// reactions the page has. Adding a user who is already there changes nothing, so a repeated event
// does not count twice.
void ConversationEngine::applyReaction(const QString &id, const QString &emoji, const QString &username, bool add)
{
    record(HistoryChange::reaction(id, emoji, username, add));
    for (Message &m : m_messages)
        if (m.id() == id)
            m = withReaction(m, emoji, username, add);
    for (Message &m : m_threadReplies)
        if (m.id() == id)
            m = withReaction(m, emoji, username, add);
    if (m_threadParent && m_threadParent->id() == id)
        m_threadParent = withReaction(*m_threadParent, emoji, username, add);
    notifyListeners();
}

// ---- typing ----

void ConversationEngine::showTyping(const QString &username)
{
    // One name is held at a time: the latest replaces the one before.
    m_typingUser = username;
    m_typingTimer = m_timers.start(kTypingShown, [this] {
        m_typingUser.reset();
        notifyListeners();
    });
    notifyListeners();
}

void ConversationEngine::inputChanged(const QString &text)
{
    if (m_disposed)
        return;
    const qint64 now = m_clock.nowUs();
    // Brought to microseconds, the unit of nowUs(); an interval of 2 s, say, becomes 2000000.
    const qint64 every = std::chrono::duration_cast<std::chrono::microseconds>(kTypingEvery).count();
    if (now - m_lastTypingSentUs > every && !text.isEmpty()) {
        // Noted even without a socket, so typing just after a reconnection may have to wait out
        // the rest of the interval.
        m_lastTypingSentUs = now;
        if (m_socket)
            m_socket->sendTyping();
    }
}

} // namespace ruvo
