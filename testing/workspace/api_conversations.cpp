/*
 * Registers the handlers for people, channels, messages, saved messages, search, calls and inbox
 * on the Api route table. A handler takes path parameters and the signed-in user from the ApiCall,
 * checks what it can by itself, passes the work to the shared Workspace and turns the result into
 * JSON. The user id comes from the session and not from the body, so a caller acts as itself.
 * Refusals are thrown as ApiError. The handlers capture this, so they are usable only while the
 * Api object stays alive at its address.
 */
#include "workspace/api.h"

namespace ruvo::testing {

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 200;

// Puts a list under a name, as in {"users": [...]}, so the answer is an object rather than a bare
// array. The value is taken by copy and then moved in, so a temporary costs no deep copy.
json::Object wrap(const char *key, json::Value value)
{
    json::Object o;
    o[key] = std::move(value);
    return o;
}

// A missing limit gives 50. Anything present must be a whole number from 1 to 200: "200" passes,
// while "0", "201", "abc" and an empty value are refused with a 400 instead of being clamped.
int pageLimit(const ApiCall &c)
{
    const auto text = c.query(QStringLiteral("limit"));
    if (!text)
        return kDefaultPage;
    bool ok = false;
    const int n = text->toInt(&ok);
    if (!ok || n < 1 || n > kMaxPage)
        throw ApiError(400, QStringLiteral("Ask for 1 to %1 messages at a time.").arg(kMaxPage));
    return n;
}

// Missing and null both count as an empty list, so callers need no separate check. One entry that
// is not text refuses the whole list: ["a", 3] gives a 400, not ["a"]. Order and duplicates are
// kept.
QStringList textList(const ApiCall &c, const char *key)
{
    QStringList out;
    const auto *v = c.body.if_contains(key);
    if (!v || v->is_null())
        return out;
    if (!v->is_array())
        throw ApiError(400, QStringLiteral("\"%1\" must be a list of texts.").arg(QLatin1String(key)));
    for (const auto &e : v->as_array()) {
        const auto s = json::asString(e);
        if (!s)
            throw ApiError(400, QStringLiteral("\"%1\" must be a list of texts.").arg(QLatin1String(key)));
        out << *s;
    }
    return out;
}

} // namespace

void Api::addConversationRoutes()
{
    add("GET", "/api/users", SignedIn, [this](ApiCall &) {
        json::Array users;
        for (const QString &id : m_ws.userIds())
            users.push_back(m_ws.user(id));
        return jsonResponse(wrap("users", users));
    });
    // Sends only id and username for those online, unlike /api/users, which passes on the whole
    // user object.
    add("GET", "/api/presence", SignedIn, [this](ApiCall &) {
        json::Array users;
        for (const QString &id : m_ws.onlineUserIds()) {
            json::Object u;
            u["id"] = json::value(id);
            u["username"] = m_ws.user(id).at("username");
            users.push_back(u);
        }
        return jsonResponse(wrap("users", users));
    });

    add("GET", "/api/channels", SignedIn,
        [this](ApiCall &c) { return jsonResponse(wrap("channels", m_ws.channelsFor(c.userId))); });
    // The checks run before addChannel, so a refused request leaves no channel behind. Any kind
    // other than "human" is turned away first, then each member id is looked up. A missing or
    // empty member_ids passes the loop untouched.
    add("POST", "/api/channels", SignedIn, [this](ApiCall &c) {
        if (m_ws.user(c.userId).at("kind").as_string() != "human")
            throw ApiError(403, QStringLiteral("Guests cannot create channels."));
        const QStringList members = textList(c, "member_ids");
        for (const QString &id : members) {
            if (!m_ws.hasUser(id))
                throw ApiError(400, QStringLiteral("One of the chosen people is not in this workspace."));
        }
        // The name is read while the arguments are built, so a missing name throws before
        // addChannel is entered. The new channel is then read back as its creator sees it.
        const QString id = m_ws.addChannel(c.text("name"), members, c.flag("is_private"), c.userId);
        return jsonResponse(m_ws.channel(id, c.userId));
    });
    // The username is trimmed before the lookup, so " ana " finds ana. An empty id from userIdOf
    // means no such user and must stop here, before openDm gets it as a peer.
    add("POST", "/api/dms", SignedIn, [this](ApiCall &c) {
        const QString peer = m_ws.userIdOf(c.text("username").trimmed());
        if (peer.isEmpty())
            throw ApiError(404, QStringLiteral("No one with that username is in this workspace."));
        const QString id = m_ws.openDm(c.userId, peer);
        return jsonResponse(m_ws.channel(id, c.userId));
    });

    // One route serves three ways of paging. The limit is parsed first, so a bad limit is refused
    // whichever way was asked for. With neither before nor around, the latest messages are
    // returned.
    add("GET", "/api/channels/{}/messages", SignedIn, [this](ApiCall &c) {
        const QString channelId = c.params[0];
        const int limit = pageLimit(c);
        const auto before = c.query(QStringLiteral("before"));
        const auto around = c.query(QStringLiteral("around"));
        if (before && around)
            throw ApiError(400, QStringLiteral("Ask for messages before or around one message, not both."));
        // This result goes out as it is, whereas the two lists below are wrapped under "messages".
        if (around)
            return jsonResponse(m_ws.messagesAround(c.userId, channelId, *around, limit));
        if (before)
            return jsonResponse(wrap("messages", m_ws.messagesBefore(c.userId, channelId, *before, limit)));
        return jsonResponse(wrap("messages", m_ws.latestMessages(c.userId, channelId, limit)));
    });
    // A non-empty attachment_ids is refused before anything is posted; missing, null or [] is
    // accepted. The optional client and parent ids become empty strings when absent, so
    // postMessage sees empty for "not given".
    add("POST", "/api/channels/{}/messages", SignedIn, [this](ApiCall &c) {
        if (!textList(c, "attachment_ids").isEmpty())
            throw ApiError(400, QStringLiteral("Attachments are not available on this workspace."));
        PostOptions options;
        options.clientId = c.optText("client_id").value_or(QString());
        options.parentId = c.optText("parent_id").value_or(QString());
        const QString id = m_ws.postMessage(c.params[0], c.userId, c.text("body"), options);
        return jsonResponse(m_ws.message(id));
    });
    // The answer is built here from the path parameter, with unread fixed at 0, and is reached
    // only if markRead did not throw.
    add("POST", "/api/channels/{}/read", SignedIn, [this](ApiCall &c) {
        m_ws.markRead(c.userId, c.params[0]);
        json::Object o;
        o["ok"] = true;
        o["channel_id"] = json::value(c.params[0]);
        o["unread"] = 0;
        return jsonResponse(o);
    });

    add("GET", "/api/messages/{}/thread", SignedIn,
        [this](ApiCall &c) { return jsonResponse(wrap("messages", m_ws.thread(c.userId, c.params[0]))); });
    add("PATCH", "/api/messages/{}", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.editMessage(c.userId, c.params[0], c.text("body"))); });
    add("DELETE", "/api/messages/{}", SignedIn, [this](ApiCall &c) {
        m_ws.deleteMessage(c.userId, c.params[0]);
        json::Object o;
        o["deleted"] = true;
        o["id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
    // The same call serves for adding and removing a reaction, so repeating a request is not
    // neutral. The answer carries what toggleReaction returns, under "reactions".
    add("POST", "/api/messages/{}/reactions", SignedIn, [this](ApiCall &c) {
        json::Object o;
        o["message_id"] = json::value(c.params[0]);
        o["reactions"] = m_ws.toggleReaction(c.userId, c.params[0], c.text("emoji"));
        return jsonResponse(o);
    });

    add("GET", "/api/saved", SignedIn,
        [this](ApiCall &c) { return jsonResponse(wrap("messages", m_ws.savedMessages(c.userId))); });
    add("POST", "/api/saved/{}", SignedIn, [this](ApiCall &c) {
        m_ws.saveMessage(c.userId, c.params[0]);
        json::Object o;
        o["saved"] = true;
        o["message_id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
    add("DELETE", "/api/saved/{}", SignedIn, [this](ApiCall &c) {
        m_ws.unsaveMessage(c.userId, c.params[0]);
        json::Object o;
        o["saved"] = false;
        o["message_id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
    // A request without q searches for the empty string instead of being refused here; what that
    // finds is up to the workspace.
    add("GET", "/api/search", SignedIn, [this](ApiCall &c) {
        return jsonResponse(wrap("messages", m_ws.search(c.userId, c.query(QStringLiteral("q")).value_or(QString()))));
    });
}

void Api::addCallInboxRoutes()
{
    add("GET", "/api/calls", SignedIn, [this](ApiCall &c) { return jsonResponse(wrap("calls", m_ws.calls(c.userId))); });
    // A missing or null kind starts an "audio" call.
    add("POST", "/api/channels/{}/calls", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.startCall(c.userId, c.params[0], c.optText("kind").value_or(QStringLiteral("audio"))));
    });
    // The second path parameter is the action name. It is passed on unchecked, so callAction
    // decides which names exist.
    add("POST", "/api/calls/{}/{}", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.callAction(c.userId, c.params[0], c.params[1])); });

    add("GET", "/api/inbox", SignedIn, [this](ApiCall &c) { return jsonResponse(m_ws.inbox(c.userId)); });
    // The whole JSON body goes along because its members depend on the action; inboxAction has to
    // check them itself.
    add("POST", "/api/inbox/{}/{}", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.inboxAction(c.userId, c.params[0], c.params[1], c.body));
    });
    add("GET", "/api/me/work", SignedIn, [this](ApiCall &c) { return jsonResponse(m_ws.myWork(c.userId)); });
}

} // namespace ruvo::testing
