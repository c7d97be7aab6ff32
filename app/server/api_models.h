#pragma once
// The records the workspace server's JSON answers and socket frames are read into. Each fromJson
// validates as it reads and throws json::ParseError on a wrong type; bad server JSON never crashes.

#include "server/attachment.h"
#include "base/json.h"
#include "base/time.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace ruvo {

class Meeting;
using MeetingPtr = std::shared_ptr<const Meeting>;

class User {
public:
    struct Data {
        QString id{};
        QString username{};
        QString displayName{};
        QString role = QStringLiteral("member");
        QString avatarRevision{};
        bool mfaEnrollmentRequired = false;
        QString kind = QStringLiteral("human");
        bool external = false;
        QString company{};
        bool removed = false;
    };

    User() = default;
    explicit User(Data data) : d(std::move(data)) {}

    static User fromJson(const json::Object &o);
    json::Object toJson() const;

    const QString &id() const { return d.id; }
    const QString &username() const { return d.username; }
    const QString &displayName() const { return d.displayName; }
    // The display name, else the username.
    QString shownName() const { return d.displayName.isEmpty() ? d.username : d.displayName; }
    const QString &role() const { return d.role; }
    const QString &avatarRevision() const { return d.avatarRevision; }
    bool mfaEnrollmentRequired() const { return d.mfaEnrollmentRequired; }
    const QString &kind() const { return d.kind; }
    bool external() const { return d.external; }
    const QString &company() const { return d.company; }
    bool removed() const { return d.removed; }
    const Data &data() const { return d; }

    bool isAgent() const { return d.kind == QLatin1String("agent"); }
    bool isGuest() const { return d.kind == QLatin1String("guest"); }

private:
    Data d;
};

class Channel {
public:
    struct Data {
        QString id{};
        QString name{};
        bool isDm = false;
        qint64 members = 0;
        qint64 unread = 0;
        std::optional<User> peer{};
        QString lastMessage{};
        QString lastMessageUsername{};
        std::optional<Timestamp> lastMessageAt{};
        bool isPrivate = false;
        QString ownerId{};
        qint64 version = 1;
        bool shared = false;
    };

    Channel() = default;
    explicit Channel(Data data) : d(std::move(data)) {}

    static Channel fromJson(const json::Object &o);
    json::Object toJson() const;

    const QString &id() const { return d.id; }
    const QString &name() const { return d.name; }
    bool isDm() const { return d.isDm; }
    qint64 members() const { return d.members; }
    qint64 unread() const { return d.unread; }
    const std::optional<User> &peer() const { return d.peer; }
    const QString &lastMessage() const { return d.lastMessage; }
    const QString &lastMessageUsername() const { return d.lastMessageUsername; }
    const std::optional<Timestamp> &lastMessageAt() const { return d.lastMessageAt; }
    bool isPrivate() const { return d.isPrivate; }
    const QString &ownerId() const { return d.ownerId; }
    qint64 version() const { return d.version; }
    bool shared() const { return d.shared; }
    const Data &data() const { return d; }

    // The name shown for the conversation: the channel name, or the peer of a direct conversation.
    QString label() const;
    bool isGuest() const { return d.isDm && d.peer && d.peer->isGuest(); }

private:
    Data d;
};

// Emoji to the usernames that reacted with it, in the server's order.
class Reactions {
public:
    using Entry = std::pair<QString, QStringList>;

    Reactions() = default;
    explicit Reactions(QList<Entry> entries) : m_entries(std::move(entries)) {}

    // Throws json::ParseError unless every value is a list of text.
    static Reactions fromJson(const json::Object &o);
    json::Object toJson() const;

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &emoji) const { return find(emoji) != nullptr; }
    // The users of one emoji, or null when it has no entry.
    const QStringList *find(const QString &emoji) const;
    QStringList users(const QString &emoji) const;
    // A copy with the emoji's users replaced (appended at the end when new).
    Reactions with(const QString &emoji, QStringList users) const;
    Reactions without(const QString &emoji) const;

    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const Reactions &a, const Reactions &b) { return a.m_entries == b.m_entries; }

private:
    QList<Entry> m_entries;
};

class Message {
public:
    struct Data {
        QString id{};
        QString channelId{};
        QString userId{};
        QString username{};
        QString body{};
        std::optional<QString> parentId{};
        std::optional<QString> clientId{};
        std::optional<QString> historyCursor{};
        QList<Attachment> attachments{};
        Timestamp createdAt{};
        std::optional<Timestamp> editedAt{};
        qint64 replyCount = 0;
        Reactions reactions{};
        QString kind{};
        MeetingPtr meeting{};
    };

    // The values copyWith may replace; an absent one keeps the current value.
    struct Changes {
        std::optional<QString> body{};
        std::optional<Timestamp> editedAt{};
        std::optional<Reactions> reactions{};
        std::optional<qint64> replyCount{};
    };

    Message();
    explicit Message(Data data) : d(std::make_shared<const Data>(std::move(data))) {}

    static Message fromJson(const json::Object &o);
    json::Object toJson() const;
    Message copyWith(Changes changes) const;

    const QString &id() const { return d->id; }
    const QString &channelId() const { return d->channelId; }
    const QString &userId() const { return d->userId; }
    const QString &username() const { return d->username; }
    const QString &body() const { return d->body; }
    const std::optional<QString> &parentId() const { return d->parentId; }
    const std::optional<QString> &clientId() const { return d->clientId; }
    const std::optional<QString> &historyCursor() const { return d->historyCursor; }
    const QList<Attachment> &attachments() const { return d->attachments; }
    const Timestamp &createdAt() const { return d->createdAt; }
    const std::optional<Timestamp> &editedAt() const { return d->editedAt; }
    qint64 replyCount() const { return d->replyCount; }
    const Reactions &reactions() const { return d->reactions; }
    const QString &kind() const { return d->kind; }
    // The meeting a "meeting" message announces (shared, never changed), or null.
    const MeetingPtr &meeting() const { return d->meeting; }
    const Data &data() const { return *d; }
    // The same record, not only an equal one (copies share it).
    bool isSharedWith(const Message &other) const { return d == other.d; }

private:
    // Shared and never changed in place: copying a message, or a list of them, is cheap.
    std::shared_ptr<const Data> d;
};

// A window of history around one anchor message.
struct MessagesAround {
    QList<Message> messages;
    QString anchorId;
    bool hasOlder = false;
    bool hasNewer = false;

    static MessagesAround fromJson(const json::Object &o);
    json::Object toJson() const;
};

// A list of records under "messages" (missing or null gives an empty list); one bad element
// fails the whole list.
QList<Message> messagesFromJson(const json::Object &o, std::string_view key = "messages");

} // namespace ruvo

Q_DECLARE_METATYPE(ruvo::User)
Q_DECLARE_METATYPE(ruvo::Channel)
Q_DECLARE_METATYPE(ruvo::Message)
