// RuvoApi calls of people, conversations, messages, saved messages, search, calls and the inbox.

#include "server/api.h"
#include "server/api_internal.h"

namespace ruvo {

using namespace api_detail;

namespace {

// Only the id passes through segment(); rest is appended untouched and so has to bring its own
// leading slash. An id of "c1" with "/read" gives "/api/channels/c1/read".
QString channelPath(const QString &channelId, const char *rest)
{
    return QStringLiteral("/api/channels/") + segment(channelId) + QLatin1String(rest);
}

// With the default rest the path names the message itself, which editMessage and deleteMessage use
// with different methods.
QString messagePath(const QString &messageId, const char *rest = "")
{
    return QStringLiteral("/api/messages/") + segment(messageId) + QLatin1String(rest);
}

} // namespace

// ---- people and conversations ----

QCoro::Task<QList<User>> RuvoApi::users()
{
    // Taken before the request, so it marks the session that asked. A late answer must not put one
    // account's people into the directory of the next.
    const Guard current = guard(this);
    auto call = jsonCall(kGet, QStringLiteral("/api/users"));
    const json::Object answer = co_await std::move(call);
    QList<User> list = listUnder(answer, "users", &User::fromJson);
    if (current)
        rememberProfileUsers(list);
    co_return list;
}

QCoro::Task<QSet<QString>> RuvoApi::presence()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/presence"));
    const json::Object answer = co_await std::move(call);
    const QList<QString> ids =
        listUnder(answer, "users", [](const json::Object &o) { return json::requireString(o, "id"); });
    // Duplicate ids collapse in the set. The list needs a name because both iterators have to come
    // from the same container.
    co_return QSet<QString>(ids.cbegin(), ids.cend());
}

QCoro::Task<QList<Channel>> RuvoApi::channels()
{
    const Guard current = guard(this);
    auto call = jsonCall(kGet, QStringLiteral("/api/channels"));
    const json::Object answer = co_await std::move(call);
    QList<Channel> list = listUnder(answer, "channels", &Channel::fromJson);
    if (current) {
        QList<User> peers;
        // std::as_const keeps the loop from detaching the Qt list, which would copy it if it were
        // shared.
        for (const Channel &c : std::as_const(list)) {
            // Channels without a peer add nothing to the directory: of three channels of which one
            // has a peer, one user is remembered.
            if (c.peer())
                peers.append(*c.peer());
        }
        rememberProfileUsers(peers);
    }
    co_return list;
}

QCoro::Task<Channel> RuvoApi::createChannel(QString name, bool isPrivate, QStringList memberIds)
{
    json::Object body;
    put(body, "name", name);
    put(body, "is_private", isPrivate);
    json::Array members;
    for (const QString &id : std::as_const(memberIds))
        members.push_back(json::value(id));
    // The key is sent even when nobody was chosen, as an empty array, unlike "attachment_ids" in
    // sendQueuedMessage.
    body["member_ids"] = std::move(members);
    auto call = jsonCall(kPost, QStringLiteral("/api/channels"), true, std::move(body));
    const json::Object answer = co_await std::move(call);
    co_return Channel::fromJson(answer);
}

QCoro::Task<Channel> RuvoApi::openDM(QString username)
{
    json::Object body;
    // The other person is named by username, not by user id. The answer is the channel itself, and
    // its peer is not added to the directory here as channels() does.
    put(body, "username", username);
    auto call = jsonCall(kPost, QStringLiteral("/api/dms"), true, std::move(body));
    const json::Object answer = co_await std::move(call);
    co_return Channel::fromJson(answer);
}

// ---- history and messages ----

QCoro::Task<QList<Message>> RuvoApi::messages(QString channelId)
{
    // Without a cursor or limit the server decides how much history comes back; messagesBefore
    // then continues from the oldest message held.
    const QString path = channelPath(channelId, "/messages");
    auto call = jsonCall(kGet, path);
    const json::Object answer = co_await std::move(call);
    co_return messagesFromJson(answer);
}

QCoro::Task<QList<Message>> RuvoApi::messagesBefore(QString channelId, Message oldest)
{
    // A message without a history cursor falls back to its id, so paging works for both kinds.
    const QString cursor = oldest.historyCursor().value_or(oldest.id());
    // The cursor is encoded as a query value because a character such as "&" or "+" in it would
    // change the meaning of the query. The page size is fixed at 50.
    const QString path = channelPath(channelId, "/messages") + QStringLiteral("?before=") + encodeQueryComponent(cursor)
                         + QStringLiteral("&limit=50");
    auto call = jsonCall(kGet, path);
    const json::Object answer = co_await std::move(call);
    co_return messagesFromJson(answer);
}

QCoro::Task<MessagesAround> RuvoApi::messagesAround(QString channelId, QString messageId, int limit)
{
    // The id stands in the query here, so it is encoded as a query value and not as a path
    // segment. The limit is written as given, with no range check.
    const QString path = channelPath(channelId, "/messages") + QStringLiteral("?around=")
                         + encodeQueryComponent(messageId) + QStringLiteral("&limit=") + QString::number(limit);
    auto call = jsonCall(kGet, path);
    const json::Object answer = co_await std::move(call);
    co_return MessagesAround::fromJson(answer);
}

QCoro::Task<QList<Message>> RuvoApi::thread(QString rootId)
{
    const QString path = messagePath(rootId, "/thread");
    auto call = jsonCall(kGet, path);
    const json::Object answer = co_await std::move(call);
    co_return messagesFromJson(answer);
}

QCoro::Task<Message> RuvoApi::sendQueuedMessage(QString channelId, QString body, QStringList attachmentIds,
                                                QString clientId, std::optional<QString> parentId)
{
    // The parameters are taken by value, so they live in the coroutine and stay valid across the
    // wait even if the caller's own strings are gone.
    const QString path = channelPath(channelId, "/messages");
    json::Object o;
    put(o, "body", body);
    // The caller supplies this id and none is made here, so a repeated send of the same queued
    // message can carry the same one.
    put(o, "client_id", clientId);
    // A message outside a thread leaves the key out instead of sending null.
    if (parentId)
        put(o, "parent_id", *parentId);
    // "attachment_ids" is likewise sent only when there is at least one id.
    if (!attachmentIds.isEmpty()) {
        json::Array ids;
        for (const QString &id : std::as_const(attachmentIds))
            ids.push_back(json::value(id));
        o["attachment_ids"] = std::move(ids);
    }
    auto call = jsonCall(kPost, path, true, std::move(o));
    const json::Object answer = co_await std::move(call);
    co_return Message::fromJson(answer);
}

QCoro::Task<json::Object> RuvoApi::markRead(QString channelId)
{
    const QString path = channelPath(channelId, "/read");
    // An empty object is still a body, so the request carries "{}"; std::nullopt, as in
    // callAction, means no body at all.
    auto call = jsonCall(kPost, path, true, json::Object{});
    co_return co_await std::move(call);
}

QCoro::Task<Message> RuvoApi::editMessage(QString messageId, QString body)
{
    const QString path = messagePath(messageId);
    json::Object o;
    put(o, "body", body);
    auto call = jsonCall(kPatch, path, true, std::move(o));
    const json::Object answer = co_await std::move(call);
    co_return Message::fromJson(answer);
}

QCoro::Task<json::Object> RuvoApi::deleteMessage(QString messageId)
{
    const QString path = messagePath(messageId);
    auto call = jsonCall(kDelete, path);
    co_return co_await std::move(call);
}

QCoro::Task<Reactions> RuvoApi::toggleReaction(QString messageId, QString emoji)
{
    const QString path = messagePath(messageId, "/reactions");
    json::Object o;
    // Only the emoji is sent, with nothing to say whether to add or remove it. The caller has to
    // take the resulting state from the answer.
    put(o, "emoji", emoji);
    auto call = jsonCall(kPost, path, true, std::move(o));
    const json::Object answer = co_await std::move(call);
    const json::Value *reactions = json::find(answer, "reactions");
    // A missing key means no reactions and gives an empty result, but a present value that is not
    // an object, null included, throws ParseError.
    if (!reactions)
        co_return Reactions();
    if (!reactions->is_object())
        throw json::ParseError("\"reactions\" is not an object");
    co_return Reactions::fromJson(reactions->get_object());
}

// ---- saved messages and search ----

QCoro::Task<QList<Message>> RuvoApi::savedMessages()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/saved"));
    const json::Object answer = co_await std::move(call);
    co_return messagesFromJson(answer);
}

QCoro::Task<json::Object> RuvoApi::saveMessage(QString messageId)
{
    // Saving and unsaving share this path and differ only in the method.
    const QString path = QStringLiteral("/api/saved/") + segment(messageId);
    auto call = jsonCall(kPost, path, true, json::Object{});
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::unsaveMessage(QString messageId)
{
    const QString path = QStringLiteral("/api/saved/") + segment(messageId);
    auto call = jsonCall(kDelete, path);
    co_return co_await std::move(call);
}

QCoro::Task<QList<Message>> RuvoApi::search(QString query)
{
    // Encoding keeps a search for "a&b" in one parameter; unencoded, the "&" would end it after
    // "a". An empty query is not caught here and is still sent.
    const QString path = QStringLiteral("/api/search?q=") + encodeQueryComponent(query);
    auto call = jsonCall(kGet, path);
    const json::Object answer = co_await std::move(call);
    co_return messagesFromJson(answer);
}

// ---- calls ----

QCoro::Task<QList<json::Object>> RuvoApi::calls()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/calls"));
    const json::Object answer = co_await std::move(call);
    co_return objectsUnder(answer, "calls");
}

QCoro::Task<json::Object> RuvoApi::startCall(QString channelId)
{
    const QString path = channelPath(channelId, "/calls");
    json::Object o;
    // The kind is fixed, so each call started through this method is an audio call.
    put(o, "kind", QStringLiteral("audio"));
    auto call = jsonCall(kPost, path, true, std::move(o));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::callAction(QString callId, QString action, AbortSignal stop)
{
    // The action is part of the path: call "7" with "answer" gives "/api/calls/7/answer".
    const QString path = QStringLiteral("/api/calls/") + segment(callId) + u'/' + segment(action);
    // There is no body, and the explicit std::nullopt is there to reach the stop parameter after
    // it. The signal is handed on to the request, so that the caller can end it early.
    auto call = jsonCall(kPost, path, true, std::nullopt, std::move(stop));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::answerCall(QString callId)
{
    // callId can be moved because this coroutine owns its copy and does not read it again. No stop
    // signal is given, so the caller has no way to abort an answer from here.
    auto callActionTask = callAction(std::move(callId), QStringLiteral("answer"));
    co_return co_await std::move(callActionTask);
}

// ---- inbox ----

QCoro::Task<json::Object> RuvoApi::inbox()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/inbox"));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::myWork()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/me/work"));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::inboxAction(QString itemId, QString action, json::Object body)
{
    const QString path = QStringLiteral("/api/inbox/") + segment(itemId) + u'/' + segment(action);
    // The body comes whole from the caller and is sent even when it is empty, unlike callAction,
    // which builds a similar path but sends none.
    auto call = jsonCall(kPost, path, true, std::move(body));
    co_return co_await std::move(call);
}

} // namespace ruvo
