/*
 * Reads the server's JSON objects into value records and writes them back out. The fromJson
 * functions build a local value and return it only when it is complete, so an error thrown midway
 * leaves no half-filled record behind. Larger records call the smaller ones: a window of history
 * parses its messages, a message its attachments, reactions and meeting, and a channel its peer,
 * so an error in a part normally fails the whole. A message keeps its data behind a shared pointer
 * to const, so changing one means building a new record.
 */
#include "server/api_models.h"

#include "server/meeting.h"

#include <QVarLengthArray>

namespace ruvo {

namespace {

// Server times are short ASCII text: read them without a heap copy (history pages hold thousands).
std::optional<Timestamp> parseTime(boost::json::string_view text)
{
    // Up to 48 characters stay on the stack, which fits a time such as 2024-01-01T00:00:00.000000Z
    // with its 27. Longer text still works but moves to the heap.
    QVarLengthArray<char16_t, 48> buf;
    for (const char c : text) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as ASCII. Bytes can be widened one by one only while they are ASCII, so other text
        // is decoded as a whole.
        if (static_cast<unsigned char>(c) >= 0x80)
            return parseIso8601(json::str(text));
        buf.push_back(char16_t(c));
    }
    return parseIso8601(QStringView(buf.constData(), buf.size()));
}

// A required date-time: text that parses, else the parse fails.
Timestamp requireTime(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    // A null value counts as missing here, so it fails just like an absent key.
    if (!v || !v->is_string())
        json::typeError(key, "a date-time text");
    const auto t = parseTime(v->get_string());
    // Text that does not parse fails the same way as a wrong type. The dereference below relies on
    // typeError throwing and not returning.
    if (!t)
        json::typeError(key, "a date-time text");
    return *t;
}

json::Value timeValue(const Timestamp &t) { return json::value(t.toIso8601()); }

json::Value optionalValue(const std::optional<QString> &s) { return json::value(s); }

} // namespace

// ---- User ----

User User::fromJson(const json::Object &o)
{
    Data d;
    // Only the id and the username are required; the other fields fall back to a default when
    // missing. The defaults for role and kind match those in Data, so a parsed user and a
    // default-built one agree.
    d.id = json::requireString(o, "id");
    d.username = json::requireString(o, "username");
    d.displayName = json::stringOr(o, "display_name");
    d.role = json::stringOr(o, "role", QStringLiteral("member"));
    d.avatarRevision = json::stringOr(o, "avatar_revision");
    d.mfaEnrollmentRequired = json::flag(o, "mfa_enrollment_required");
    d.kind = json::stringOr(o, "kind", QStringLiteral("human"));
    d.external = json::flag(o, "external");
    d.company = json::stringOr(o, "company");
    d.removed = json::flag(o, "removed");
    return User(std::move(d));
}

// Writes the same keys that fromJson reads. The display name goes out as stored, even when empty,
// without the username that shownName would put in its place.
json::Object User::toJson() const
{
    json::Object o;
    o["id"] = json::value(d.id);
    o["username"] = json::value(d.username);
    o["display_name"] = json::value(d.displayName);
    o["role"] = json::value(d.role);
    o["avatar_revision"] = json::value(d.avatarRevision);
    o["mfa_enrollment_required"] = d.mfaEnrollmentRequired;
    o["kind"] = json::value(d.kind);
    o["external"] = d.external;
    o["company"] = json::value(d.company);
    o["removed"] = d.removed;
    return o;
}

// ---- Channel ----

Channel Channel::fromJson(const json::Object &o)
{
    Data d;
    d.id = json::requireString(o, "id");
    d.name = json::stringOr(o, "name");
    d.isDm = json::boolOr(o, "is_dm", false);
    d.members = json::intOr(o, "members", 0);
    d.unread = json::intOr(o, "unread", 0);
    // A missing or null peer leaves the channel without one, but a peer that is present must be a
    // valid user, or the whole channel fails.
    if (const json::Value *peer = json::find(o, "peer")) {
        if (!peer->is_object())
            json::typeError("peer", "an object or null");
        d.peer = User::fromJson(peer->get_object());
    }
    d.lastMessage = json::stringOr(o, "last_message");
    d.lastMessageUsername = json::stringOr(o, "last_message_username");
    // Unlike a message's creation time, text that does not parse only leaves this time empty; the
    // channel is still read.
    if (const auto at = json::optString(o, "last_message_at"))
        d.lastMessageAt = parseIso8601(*at);
    d.isPrivate = json::flag(o, "is_private");
    d.ownerId = json::stringOr(o, "owner_id");
    // This key and the others passed to a check function are tested for their type only. Their
    // values are not stored, so toJson cannot write them back.
    json::checkStringOrNull(o, "target_at");
    d.version = json::numberAsInt(o, "version", 1);
    json::checkStringOrNull(o, "last_read_at");
    json::checkNumberOrNull(o, "unread_top_level");
    json::checkStringOrNull(o, "first_unread_at");
    d.shared = json::flag(o, "shared");
    json::checkNumberOrNull(o, "external_count");
    return Channel(std::move(d));
}

json::Object Channel::toJson() const
{
    json::Object o;
    o["id"] = json::value(d.id);
    o["name"] = json::value(d.name);
    o["is_dm"] = d.isDm;
    o["members"] = d.members;
    o["unread"] = d.unread;
    // A channel without a peer writes null, which fromJson reads back as no peer.
    o["peer"] = d.peer ? json::Value(d.peer->toJson()) : json::Value(nullptr);
    o["last_message"] = json::value(d.lastMessage);
    o["last_message_username"] = json::value(d.lastMessageUsername);
    o["last_message_at"] = d.lastMessageAt ? timeValue(*d.lastMessageAt) : json::Value(nullptr);
    o["is_private"] = d.isPrivate;
    o["owner_id"] = json::value(d.ownerId);
    o["version"] = d.version;
    o["shared"] = d.shared;
    return o;
}

// A direct conversation uses its peer's display name, or the username when that is empty, and a
// fixed text when no peer is known. Its own name field is ignored.
QString Channel::label() const
{
    if (!d.isDm)
        return d.name;
    if (!d.peer)
        return QStringLiteral("direct message");
    return d.peer->shownName();
}

// ---- Reactions ----

Reactions Reactions::fromJson(const json::Object &o)
{
    QList<Entry> entries;
    entries.reserve(qsizetype(o.size()));
    // The object is walked in insertion order, which is how the entries keep the server's order.
    // One value that is not a list of text fails all the reactions.
    for (const auto &kv : o)
        entries.push_back({json::str(kv.key()), json::stringList(kv.value(), "reactions")});
    return Reactions(std::move(entries));
}

json::Object Reactions::toJson() const
{
    json::Object o;
    for (const auto &[emoji, users] : m_entries) {
        json::Array list;
        list.reserve(size_t(users.size()));
        for (const QString &u : users)
            list.push_back(json::value(u));
        // The temporary std::string lives until the end of this statement, and the object copies
        // the key, so the view does not dangle. If two entries had the same emoji, the later one
        // would replace the earlier.
        o[std::string_view(emoji.toStdString())] = std::move(list);
    }
    return o;
}

// A linear scan where the first match wins. The pointer leads into this object's own list, so it
// must not be used after the object is destroyed or assigned to.
const QStringList *Reactions::find(const QString &emoji) const
{
    for (const auto &e : m_entries) {
        if (e.first == emoji)
            return &e.second;
    }
    return nullptr;
}

// Returns an empty list both for an emoji without an entry and for an entry without users; use
// contains or find to tell them apart.
QStringList Reactions::users(const QString &emoji) const
{
    const QStringList *u = find(emoji);
    return u ? *u : QStringList();
}

Reactions Reactions::with(const QString &emoji, QStringList users) const
{
    // The list copy is cheap until the loop below touches it; it then detaches, so this object
    // stays unchanged.
    QList<Entry> entries = m_entries;
    for (auto &e : entries) {
        if (e.first == emoji) {
            // The replaced entry keeps its place: with entries A, B, C, new users for B leave the
            // order A, B, C, while an unknown D gives A, B, C, D. An empty user list is stored as
            // an entry too; without is the way to remove one.
            e.second = std::move(users);
            return Reactions(std::move(entries));
        }
    }
    entries.push_back({emoji, std::move(users)});
    return Reactions(std::move(entries));
}

Reactions Reactions::without(const QString &emoji) const
{
    QList<Entry> entries = m_entries;
    // An emoji without an entry removes nothing, and the result equals this object.
    entries.removeIf([&](const Entry &e) { return e.first == emoji; });
    return Reactions(std::move(entries));
}

// ---- Message ----

Message::Message()
{
    // All default-built messages share this one empty record. Their pointer is therefore not null,
    // the accessors can dereference it without a check, and isSharedWith is true between two of
    // them.
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    d = empty;
}

Message Message::fromJson(const json::Object &o)
{
    Data d;
    d.id = json::requireString(o, "id");
    d.channelId = json::requireString(o, "channel_id");
    d.userId = json::stringOr(o, "user_id");
    d.username = json::stringOr(o, "username");
    d.body = json::requireString(o, "body");
    // An empty parent id is treated as no parent, so a parentId that is set here holds some text.
    if (auto parent = json::optString(o, "parent_id"); parent && !parent->isEmpty())
        d.parentId = std::move(parent);
    d.clientId = json::optString(o, "client_id");
    d.historyCursor = json::optString(o, "history_cursor");
    if (const json::Value *list = json::find(o, "attachments")) {
        if (!list->is_array())
            json::typeError("attachments", "a list of objects");
        d.attachments.reserve(qsizetype(list->get_array().size()));
        for (const json::Value &e : list->get_array()) {
            if (!e.is_object())
                json::typeError("attachments", "a list of objects");
            d.attachments.push_back(Attachment::fromJson(e.get_object()));
        }
    }
    d.createdAt = requireTime(o, "created_at");
    // Missing or null means not edited, but a value that is present must parse as a time, or the
    // message fails.
    if (json::find(o, "edited_at"))
        d.editedAt = requireTime(o, "edited_at");
    d.replyCount = json::intOr(o, "reply_count", 0);
    if (const json::Value *r = json::find(o, "reactions")) {
        if (!r->is_object())
            json::typeError("reactions", "an object");
        d.reactions = Reactions::fromJson(r->get_object());
    }
    d.kind = json::stringOr(o, "kind");
    if (const json::Value *m = json::find(o, "meeting")) {
        // A wrongly typed meeting leaves the message without one; it must not fail the message
        // and with it the whole history page.
        try {
            // Only a ParseError is swallowed; any other exception, such as a failed allocation,
            // still leaves this function.
            d.meeting = Meeting::tryParse(*m);
        } catch (const json::ParseError &) {
            d.meeting = nullptr;
        }
    }
    return Message(std::move(d));
}

json::Object Message::toJson() const
{
    json::Object o;
    o["id"] = json::value(d->id);
    o["channel_id"] = json::value(d->channelId);
    o["user_id"] = json::value(d->userId);
    o["username"] = json::value(d->username);
    o["body"] = json::value(d->body);
    o["parent_id"] = optionalValue(d->parentId);
    o["client_id"] = optionalValue(d->clientId);
    o["history_cursor"] = optionalValue(d->historyCursor);
    json::Array attachments;
    attachments.reserve(size_t(d->attachments.size()));
    for (const Attachment &a : d->attachments)
        attachments.push_back(a.toJson());
    o["attachments"] = std::move(attachments);
    o["created_at"] = timeValue(d->createdAt);
    o["edited_at"] = d->editedAt ? timeValue(*d->editedAt) : json::Value(nullptr);
    o["reply_count"] = d->replyCount;
    o["reactions"] = d->reactions.toJson();
    o["kind"] = json::value(d->kind);
    // A message whose meeting could not be parsed writes null here, so the rejected value is not
    // passed on.
    o["meeting"] = d->meeting ? json::Value(d->meeting->toJson()) : json::Value(nullptr);
    return o;
}

Message Message::copyWith(Changes changes) const
{
    // Copies the whole record, since the current one may be shared with other messages. An absent
    // change keeps the old value, which also means that editedAt can be set but not cleared here.
    // Even without changes the result holds a new record, so isSharedWith is false against the
    // original.
    Data next = *d;
    if (changes.body)
        next.body = std::move(*changes.body);
    if (changes.editedAt)
        next.editedAt = changes.editedAt;
    if (changes.reactions)
        next.reactions = std::move(*changes.reactions);
    if (changes.replyCount)
        next.replyCount = *changes.replyCount;
    return Message(std::move(next));
}

// ---- MessagesAround ----

QList<Message> messagesFromJson(const json::Object &o, std::string_view key)
{
    QList<Message> out;
    const json::Value *list = json::find(o, key);
    if (!list)
        return out;
    if (!list->is_array())
        json::typeError(key, "a list of messages");
    out.reserve(qsizetype(list->get_array().size()));
    for (const json::Value &e : list->get_array()) {
        if (!e.is_object())
            json::typeError(key, "a list of messages");
        out.push_back(Message::fromJson(e.get_object()));
    }
    return out;
}

MessagesAround MessagesAround::fromJson(const json::Object &o)
{
    MessagesAround around;
    around.messages = messagesFromJson(o, "messages");
    // A missing, null or wrongly typed anchor leaves anchorId empty and does not fail the window,
    // while a bad message in the list above does.
    if (const json::Value *anchor = json::find(o, "anchor_id"); anchor && anchor->is_string())
        around.anchorId = json::str(anchor->get_string());
    around.hasOlder = json::flag(o, "has_older");
    around.hasNewer = json::flag(o, "has_newer");
    return around;
}

json::Object MessagesAround::toJson() const
{
    json::Object o;
    json::Array list;
    list.reserve(size_t(messages.size()));
    for (const Message &m : messages)
        list.push_back(m.toJson());
    o["messages"] = std::move(list);
    o["anchor_id"] = json::value(anchorId);
    o["has_older"] = hasOlder;
    o["has_newer"] = hasNewer;
    return o;
}

} // namespace ruvo
