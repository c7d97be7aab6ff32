#pragma once
// The ordered outbox of one signed-in account: the only way a message reaches the workspace.
// Every send first appends a PendingMessage to this queue, stored on the device before anything is
// sent; the queue is then sent in order, one message at a time, and each item is kept until the
// server confirmed it. An item that failed, or waits out the back-off after a failure the
// workspace answered, holds back the later items of its own conversation only. An item keeps its
// client id for every attempt, so a repeated send is the same message to the server.
//
// Every change of the queue goes through the document's write chain: the whole document is stored
// first and memory follows only when the write succeeded, so memory never runs ahead of the device.

#include "base/clock.h"
#include "base/json.h"
#include "base/time.h"
#include "compose/leased_document.h"
#include "server/api_models.h"
#include "server/attachment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

enum class PendingState { queued, sending, failed };

// "queued", "sending", "failed": the stored form.
QString pendingStateName(PendingState state);

// One queued message. Immutable: a change makes a new record with the unchanged fields copied.
class PendingMessage {
public:
    struct Data {
        QString clientId{};
        QString channelId{};
        QString channelLabel = QStringLiteral("Conversation");
        QString body{};
        std::optional<QString> parentId{};
        Timestamp createdAt{};
        QList<Attachment> attachments{};
        PendingState state = PendingState::queued;
        qint64 attempts = 0;
        std::optional<QString> error{};
        bool retryable = false;
        bool requiresSignIn = false;
    };

    PendingMessage() = default;
    explicit PendingMessage(Data data) : d(std::move(data)) {}

    // Throws json::ParseError for a value of the wrong type. A stored "sending" (or anything but
    // "failed") reads as queued; "requires_sign_in" is never restored, and an item that had it
    // reads as queued without its error.
    static PendingMessage fromJson(const json::Object &o);
    // All twelve keys, in field order.
    json::Object toJson() const;

    // A copy with fn applied to its fields.
    template <typename Fn>
    PendingMessage with(Fn fn) const
    {
        Data copy = d;
        fn(copy);
        return PendingMessage(std::move(copy));
    }

    const QString &clientId() const { return d.clientId; }
    const QString &channelId() const { return d.channelId; }
    const QString &channelLabel() const { return d.channelLabel; }
    const QString &body() const { return d.body; }
    const std::optional<QString> &parentId() const { return d.parentId; }
    const Timestamp &createdAt() const { return d.createdAt; }
    const QList<Attachment> &attachments() const { return d.attachments; }
    QStringList attachmentIds() const;
    PendingState state() const { return d.state; }
    qint64 attempts() const { return d.attempts; }
    const std::optional<QString> &error() const { return d.error; }
    bool retryable() const { return d.retryable; }
    bool requiresSignIn() const { return d.requiresSignIn; }
    const Data &data() const { return d; }

private:
    Data d;
};

// The optional arguments of MessageOutbox::enqueue.
struct EnqueueOptions {
    std::optional<QString> clientId{};
    std::optional<QString> parentId{};
};

class MessageOutbox : public LeasedDocument {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 100;
    static constexpr int kMaxBodyBytes = 4000;
    static constexpr int kGiveUpAttempt = 8;

    static inline const QString kLockedElsewhere =
        QStringLiteral("Your outbox is managed in another Ruvo window or tab. Close that window to send here.");
    static inline const QString kUnreadable =
        QStringLiteral("Your saved outbox could not be opened. Reopen Ruvo before sending; your draft is still here.");
    static inline const QString kInactive = QStringLiteral("This account is no longer active.");
    static inline const QString kDeviceWriteFailed = QStringLiteral(
        "Couldn’t update the device outbox. Reopen Ruvo to retry safely; your queued message keeps the same delivery ID.");

    // Binds to the api's signed-in account (there must be one); does not open. The services'
    // clock, timers and secure store must outlive the outbox. lease defaults to the user's data
    // folder's lock files.
    MessageOutbox(RuvoApi &api, const Services &services, std::unique_ptr<ExclusiveOutboxFileLease> lease = nullptr,
                  QObject *parent = nullptr);
    ~MessageOutbox() override;

    // Stores a new item at the tail and starts sending. The text is trimmed for the body.
    // Refusals are StateError or ArgumentError with the sentence to show.
    QCoro::Task<PendingMessage> enqueue(QList<Attachment> attachments, QString text, QString channelId,
                                        QString channelLabel, EnqueueOptions options = {});
    // Sends in queue order until nothing is left to send or what is left waits out a back-off. A
    // failed or waiting item holds back the later items of its own conversation only; no answer
    // from the workspace at all holds back every conversation.
    QCoro::Task<> flush();
    // Queues the item afresh; an item being sent is left as it is.
    QCoro::Task<> retry(QString clientId);
    QCoro::Task<> remove(QString clientId);
    void connectionChanged(bool online);
    // Sign-out: stops the outbox for good and erases the stored queue.
    QCoro::Task<> discardAndStop();

    QList<PendingMessage> items() const { return m_queue; }
    bool needsSignIn() const { return m_needsSignIn; }
    bool interrupted() const { return m_interrupted; }
    // The stored document is there but cannot be read (setAsideUnreadable clears it, and the outbox
    // opens again, empty).
    bool storedOutboxUnreadable() const { return storedValueUnreadable(); }
    bool isFlushing() const { return m_flushing; }
    // The clock the outbox stamps and checks its items by.
    const Clock &clock() const { return m_clock; }
    // Whether the outbox, or one of its conversations, waits out a back-off.
    bool isWaitingForBackOff() const;

    // The wait before the next attempt after the n-th transient failure (n from 1 to 7).
    static Millis backOffDelay(qint64 failedAttempts);

signals:
    // Each message the server accepted, once.
    void delivered(const ruvo::Message &message);

private:
    using Queue = QList<PendingMessage>;
    // The new queue, or nullopt for "no change"; throws to refuse the change.
    using Change = std::function<std::optional<Queue>(const Queue &)>;

    bool isStopped() const override { return m_stopped; }
    void adopt(const std::optional<QString> &stored) override;
    QCoro::Task<> afterOpen() override;
    void beforeDispose() override;
    void signOutHoldChanged() override;
    QCoro::Task<> storeChange(Change change);
    QCoro::Task<bool> applyChange(ChainStep previous, Change change);
    QCoro::Task<> resumeTransientFailures();
    QString document(const Queue &queue) const;
    void armBackOff(Millis delay);
    void armConversationBackOff(const QString &channelId, Millis delay);
    bool conversationWaits(const QString &channelId) const;
    bool connectionHolds() const;
    void cancelBackOffs();
    void startFlush();

    Queue m_queue;
    bool m_flushing = false;
    bool m_online = false;
    bool m_interrupted = false;
    bool m_needsSignIn = false;
    bool m_stopped = false;

    // Every conversation waits (no answer from the workspace at all).
    Timer m_backOff;
    // One conversation waits (the workspace answered its head with a failure).
    std::map<QString, Timer> m_conversationBackOff;
    // The item that failed without any answer from the workspace (given up on, or no secure
    // connection): while it stays failed it holds every conversation, until it is retried or
    // removed, or the connection comes back and requeues it.
    std::optional<QString> m_holdsEveryConversation;
};

} // namespace ruvo
