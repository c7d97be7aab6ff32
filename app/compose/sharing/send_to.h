#pragma once
// What the send-to sheet sends and how one run goes: the request a flow (forwarding, a drop,
// shared content) describes, the conversations to pick from, the ticking order, the files
// prepared once and reused for every conversation and retry, and each conversation's status.
// The sheet's widgets show this state; everything here runs without them.

#include "base/guard.h"
#include "base/notifier.h"
#include "compose/attachable_file.h"
#include "compose/sharing/conversation_sender.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ruvo {

class MessageOutbox;
class RuvoApi;

// A file shown in the sheet's preview.
struct SendToFile {
    QString name{};
    std::optional<qint64> size{};
    bool isImage = false;
    // Reads the whole file; only for a thumbnail.
    std::function<QCoro::Task<QByteArray>()> readBytes{};
};

inline constexpr qint64 kThumbnailMaxBytes = 10'485'760;
// An image with a reader and a known size of at most 10 MiB.
bool wantsThumbnail(const SendToFile &file);
// The lower-cased text after the last "." is a common image type.
bool isImageFileName(const QString &name);

struct SendToRequest {
    QString title;
    QString actionLabel;
    std::optional<QString> caption;
    QString text;
    QList<SendToFile> files;
    QStringList notes;
    std::optional<Channel> target;
    // The files to attach; may report what it does through the status callback.
    std::function<QCoro::Task<AttachableFiles>(std::function<void(const QString &)> status)> prepareFiles{};
    // The body of the message from the comment field's text.
    std::function<QString(const QString &comment)> composeBody{};
};

enum class SendToKind { share, forward, drop };

// "Sent to #general", "Forwarded to 3 conversations".
QString sentNotice(SendToKind kind, const QList<Channel> &channels);
// Latest message first, those with a time before those without, then by lower-cased label.
QList<Channel> recentFirst(QList<Channel> channels);
// Every blank-separated piece of query (trimmed, lower-cased) occurs in the label, name or peer.
bool sendToMatches(const Channel &channel, const QString &query);

enum class SendToPhase { picking, sending, finished };
enum class SendToTargetState { waiting, sending, sent, failed };

struct SendToTarget {
    Channel channel{};
    SendToTargetState state = SendToTargetState::waiting;
    std::optional<QString> uploadName{};
    std::optional<double> progress{};
    std::optional<QString> error{};
};

namespace send_to_texts {
inline const QString kLoadFailed = QStringLiteral("Conversations could not load. Check your connection.");
inline const QString kPrepareFailed = QStringLiteral("The files could not be prepared. Try again.");
inline const QString kSendFailed = QStringLiteral("Could not send. Try again.");
inline const QString kNotSent = QStringLiteral("Could not send.");
inline const QString kQueuedOffline = QStringLiteral("Queued · sends when you are back online");
inline const QString kChoose = QStringLiteral("Choose one or more conversations");
inline const QString kSending = QStringLiteral("Sending…");
} // namespace send_to_texts

// One sheet's state: picking, one run at a time, retries, and the result on close.
class SendToSheetState : public ChangeNotifier {
    Q_OBJECT
public:
    using SessionCurrent = std::function<bool()>;

    // api and outbox are borrowed; channels, when given, are shown until a load answers.
    SendToSheetState(RuvoApi &api, MessageOutbox &outbox, SendToRequest request,
                     std::optional<QList<Channel>> channels = std::nullopt, SessionCurrent sessionCurrent = {},
                     QObject *parent = nullptr);

    const SendToRequest &request() const { return m_request; }
    MessageOutbox *outbox() const;
    bool hasFixedTarget() const { return m_request.target.has_value(); }

    // ---- picking
    // Loads the conversations (not with a fixed target); also "Retry" of a failed load.
    QCoro::Task<> load();
    bool loading() const { return m_loading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QList<Channel> &channels() const { return m_channels; }
    QList<Channel> matching(const QString &query) const;
    void toggle(const QString &channelId);
    bool isSelected(const QString &channelId) const { return m_selected.contains(channelId); }
    const QStringList &selectedIds() const { return m_selected; }
    // The fixed target, or the ticked conversations in ticking order that are still listed.
    QList<Channel> chosen() const;

    // ---- sending
    // From the send button (retry false) and "Retry" (true); the comment field's text.
    QCoro::Task<> send(QString comment, bool retry);
    SendToPhase phase() const { return m_phase; }
    const QList<SendToTarget> &targets() const { return m_targets; }
    const std::optional<QString> &preparingText() const { return m_preparingText; }
    const std::optional<QString> &bodyError() const { return m_bodyError; }
    int failedCount() const;
    QString statusText(const SendToTarget &target) const;

    // ---- footer
    QString footerStatus() const;
    bool footerStatusWarns() const { return m_phase == SendToPhase::finished; }
    QString closeLabel() const; // empty while sending
    QString sendLabel() const;
    bool sendEnabled() const;

    // The conversations sent to, or nullopt when none was.
    std::optional<SendToResult> result() const;
    // The sheet went away: runs stop at their next check and change nothing.
    void dispose();
    bool isShown() const { return !m_disposed; }

signals:
    // Every target was sent: the sheet closes with result().
    void allSent();

private:
    bool current() const;

    QPointer<RuvoApi> m_api;
    QPointer<MessageOutbox> m_outbox;
    SendToRequest m_request;
    SessionCurrent m_sessionCurrent;
    QList<Channel> m_channels;
    QStringList m_selected;
    bool m_loading = false;
    std::optional<QString> m_loadError;
    SendToPhase m_phase = SendToPhase::picking;
    QList<SendToTarget> m_targets;
    std::optional<AttachableFiles> m_prepared;
    std::optional<QString> m_preparingText;
    std::optional<QString> m_bodyError;
    bool m_disposed = false;
    ChangeNotifier::Listener m_outboxListener;
};

} // namespace ruvo
