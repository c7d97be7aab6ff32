#pragma once
// One message (a text and files) put into one conversation from outside its composer: the files
// are uploaded to that conversation, then the message goes into the account's outbox, which
// delivers it. All or nothing: either the message is queued with all its files, or nothing is
// queued and the files uploaded for it are deleted again.

#include "base/errors.h"
#include "compose/attachable_file.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

class MessageOutbox;
class RuvoApi;

// A failure of a send with the sentence to show unchanged.
class ShareSendException : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// The conversations a message was queued to, in the order they were sent.
struct SendToResult {
    QList<Channel> channels;
};

// A direct message's label, else "#" and the channel's name.
QString conversationLabel(const Channel &channel);

class ConversationSender {
public:
    using IsCurrent = std::function<bool()>;
    // (name of the file being uploaded, its fraction 0..1); both nullopt when no upload runs.
    using OnProgress = std::function<void(const std::optional<QString> &name, const std::optional<double> &fraction)>;

    static inline const QString kEmpty = QStringLiteral("Write a message or attach a file.");
    static inline const QString kTooLong =
        QStringLiteral("Keep messages under 4,000 bytes. Shorten the text and try again.");
    static inline const QString kUploadCancelled = QStringLiteral("The upload was cancelled.");
    static inline const QString kSendCancelled = QStringLiteral("The send was cancelled.");

    // Both are borrowed and must outlive every send.
    ConversationSender(RuvoApi &api, MessageOutbox &outbox);

    // The sentence refusing text (trimmed) longer than 4,000 UTF-8 bytes, or nullopt.
    static std::optional<QString> bodyError(const QString &text);

    // Completes when the message is queued; throws ShareSendException with the sentence of a
    // refusal or failure (errors it does not know pass out unchanged).
    QCoro::Task<> send(Channel channel, QString text, AttachableFiles files, IsCurrent isCurrent,
                       OnProgress onProgress);

private:
    QPointer<RuvoApi> m_api;
    QPointer<MessageOutbox> m_outbox;
};

} // namespace ruvo
