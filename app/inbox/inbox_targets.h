#pragma once
// What the inbox hands the shell to open: small values compared by value.

#include <QHashFunctions>
#include <QString>
#include <optional>
#include <variant>

namespace ruvo {

enum class InboxGroup { status, directMessages, sinceYouWereHere };
enum class InboxSeparator { none, inset, full };
enum class InboxDensity { desktop, phone };
// Why an item is opened: to look, from its "Reply" action, or from its "Call back" action.
enum class InboxItemIntent { open, reply, callBack };

QString nameOf(InboxItemIntent intent);

struct InboxConversationTarget {
    QString channelId;
    friend bool operator==(const InboxConversationTarget &, const InboxConversationTarget &) = default;
};

// Opens like a conversation target and also names one needs-you item of it.
struct InboxItemTarget {
    QString channelId;
    QString rowKey;    // needs-you row key, "" when the item is no needs-you row
    QString kind;      // wire name of the needs-you kind, "" when none
    QString refId;     // the referenced message, decision, task or call
    QString messageId; // message to open the conversation at, "" when none
    QString parentId;  // thread parent, "" when none
    InboxItemIntent intent = InboxItemIntent::open;

    friend bool operator==(const InboxItemTarget &, const InboxItemTarget &) = default;
    friend size_t qHash(const InboxItemTarget &t, size_t seed = 0)
    {
        return qHashMulti(seed, t.channelId, t.rowKey, t.kind, t.refId, t.messageId, t.parentId, int(t.intent));
    }
    // "InboxTarget.item(c1, mention, m1, open)"
    QString toString() const;
};

struct InboxRetryTarget {
    QString channelId;
    friend bool operator==(const InboxRetryTarget &, const InboxRetryTarget &) = default;
};

struct InboxJoinCallTarget {
    QString callId;
    friend bool operator==(const InboxJoinCallTarget &, const InboxJoinCallTarget &) = default;
};

class InboxTarget {
public:
    enum class Kind { conversation, item, retry, joinCall };

    static InboxTarget conversation(QString channelId);
    static InboxTarget item(QString channelId, QString rowKey, QString kind, QString refId, QString messageId,
                            QString parentId, InboxItemIntent intent = InboxItemIntent::open);
    static InboxTarget item(InboxItemTarget target);
    static InboxTarget retry(QString channelId);
    static InboxTarget joinCall(QString callId);

    Kind kind() const { return Kind(m_value.index()); }
    const InboxConversationTarget *asConversation() const { return std::get_if<InboxConversationTarget>(&m_value); }
    const InboxItemTarget *asItem() const { return std::get_if<InboxItemTarget>(&m_value); }
    const InboxRetryTarget *asRetry() const { return std::get_if<InboxRetryTarget>(&m_value); }
    const InboxJoinCallTarget *asJoinCall() const { return std::get_if<InboxJoinCallTarget>(&m_value); }

    // The conversation a conversation or item target opens; none for retry and join-call targets.
    std::optional<QString> conversationToOpen() const;

    QString toString() const;

    // Same kind and every field equal: an item never equals a conversation target of its channel.
    friend bool operator==(const InboxTarget &a, const InboxTarget &b) { return a.m_value == b.m_value; }

private:
    using Value = std::variant<InboxConversationTarget, InboxItemTarget, InboxRetryTarget, InboxJoinCallTarget>;
    explicit InboxTarget(Value v) : m_value(std::move(v)) {}
    Value m_value;
};

size_t qHash(const InboxTarget &t, size_t seed = 0);

} // namespace ruvo
