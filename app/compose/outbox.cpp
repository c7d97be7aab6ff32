/*
 * Keeps one account's unsent messages on the device and sends them one at a time, in order within
 * each conversation. Changes to the queue are functions from the current queue to the next one:
 * storeChange puts them in the write chain, and applyChange stores the result before it replaces
 * m_queue, so memory follows the device. Queuing, retrying, removing, reopening and a returning
 * connection each end by starting flush, which marks an item as sending, sends it, then drops it
 * or records why it failed. Several starts can overlap, since a second flush returns while one is
 * running. A sign-out first holds the sending, then discardAndStop erases the stored queue and
 * gives the lock up.
 */
#include "compose/outbox.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "base/errors.h"
#include "base/guard.h"
#include "base/saturating.h"
#include "base/url_encoding.h"
#include "base/text_trim.h"
#include "platform/secure_storage.h"
#include "server/api.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace ruvo {

namespace {

const QString kNotSignedIn = QStringLiteral("Please sign in to send messages.");
const QString kDefaultLabel = QStringLiteral("Conversation");
const QString kCouldNotSend = QStringLiteral("Couldn’t send. Retry or remove this message.");
const QString kWaitingToReconnect = QStringLiteral("Waiting to reconnect. Saved on this device.");
// Goes with an item that has used up its automatic attempts and is now failed, while
// kWaitingToReconnect goes with one that is still queued and will be sent again by itself.
const QString kStillWaiting = QStringLiteral("Still waiting for your workspace. Retry when you’re connected.");

std::optional<qsizetype> indexOf(const QList<PendingMessage> &queue, const QString &clientId)
{
    // The index holds for this list only. applyChange replaces m_queue as a whole, so callers look
    // the id up again after each wait instead of keeping an index across it.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue[i].clientId() == clientId)
            return i;
    }
    return std::nullopt;
}

// The item a flush sends next: the first, in queue order, that has not failed, has no failed item
// before it in its own conversation and whose conversation does not wait out a back-off. A failed
// or waiting item holds back its conversation only.
std::optional<qsizetype> nextToSend(const QList<PendingMessage> &queue,
                                    const std::function<bool(const QString &)> &waits)
{
    // With A1 failed, A2 queued and B1 queued, A1 puts its conversation in held, A2 is skipped and
    // index 2 is returned. An item still marked as sending counts as sendable, so one left that
    // way by an interrupted round goes out again with its own id.
    QSet<QString> held;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const PendingMessage &m = queue[i];
        if (held.contains(m.channelId()))
            continue;
        if (m.state() == PendingState::failed || waits(m.channelId()))
            held.insert(m.channelId());
        else
            return i;
    }
    return std::nullopt;
}

// Compares what the workspace would receive. The label, the creation time and the state are left
// out, since they may differ between two queuings of one message; the order of the attachments
// counts, so files a, b and files b, a make different messages.
bool sameMessage(const PendingMessage &a, const PendingMessage &b)
{
    return a.channelId() == b.channelId() && a.parentId() == b.parentId() && a.body() == b.body()
           && a.attachmentIds() == b.attachmentIds();
}

} // namespace

// ---------------------------------------------------------------- PendingMessage

QString pendingStateName(PendingState state)
{
    // These names are written into the stored document. fromJson looks for "failed" and takes
    // other names as queued, so changing that word would make stored failures go out again at the
    // next open.
    switch (state) {
    case PendingState::queued:
        return QStringLiteral("queued");
    case PendingState::sending:
        return QStringLiteral("sending");
    case PendingState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("queued");
}

QStringList PendingMessage::attachmentIds() const
{
    QStringList ids;
    ids.reserve(d.attachments.size());
    for (const Attachment &a : d.attachments)
        ids.append(a.id());
    return ids;
}

// Throws when a required field is missing or malformed, and adopt lets that through, so one bad
// item makes the whole stored queue unreadable instead of being silently dropped. The label,
// parent, attachments, attempts and error may be absent.
PendingMessage PendingMessage::fromJson(const json::Object &o)
{
    Data d;
    d.clientId = json::requireString(o, "client_id");
    d.channelId = json::requireString(o, "channel_id");
    d.channelLabel = json::optString(o, "channel_label").value_or(kDefaultLabel);
    d.body = json::requireString(o, "body");
    d.parentId = json::optString(o, "parent_id");
    const auto created = parseIso8601(json::requireString(o, "created_at"));
    if (!created)
        throw json::ParseError("created_at is not a time");
    d.createdAt = *created;
    if (const json::Value *list = json::find(o, "attachments")) {
        if (!list->is_array())
            throw json::ParseError("attachments is not a list");
        for (const json::Value &element : list->as_array()) {
            if (!element.is_object())
                throw json::ParseError("an attachment is not an object");
            d.attachments.append(Attachment::fromJson(element.as_object()));
        }
    }
    // A count from a stored document: never below nothing.
    d.attempts = std::max<qint64>(0, json::intOr(o, "attempts", 0));
    d.error = json::optString(o, "error");
    d.retryable = json::flag(o, "retryable");
    // A sign-in failure is not kept: after reopening the item is sent again.
    const bool neededSignIn = json::flag(o, "requires_sign_in");
    // An item stored as "sending" becomes queued here: whether it arrived is unknown, and sending
    // it again under the same client id lets the workspace recognise it.
    const json::Value *state = json::find(o, "state");
    const bool failed = state && state->is_string() && state->as_string() == "failed";
    d.state = failed && !neededSignIn ? PendingState::failed : PendingState::queued;
    if (neededSignIn)
        d.error.reset();
    d.requiresSignIn = false;
    return PendingMessage(std::move(d));
}

json::Object PendingMessage::toJson() const
{
    json::Object o;
    o["client_id"] = json::value(d.clientId);
    o["channel_id"] = json::value(d.channelId);
    o["channel_label"] = json::value(d.channelLabel);
    o["body"] = json::value(d.body);
    o["parent_id"] = json::value(d.parentId);
    o["created_at"] = json::value(Timestamp::fromUs(d.createdAt.us, true).toIso8601());
    json::Array attachments;
    for (const Attachment &a : d.attachments)
        attachments.push_back(a.toJson());
    o["attachments"] = std::move(attachments);
    o["state"] = json::value(pendingStateName(d.state));
    o["attempts"] = d.attempts;
    o["error"] = json::value(d.error);
    o["retryable"] = d.retryable;
    o["requires_sign_in"] = d.requiresSignIn;
    return o;
}

// ---------------------------------------------------------------- MessageOutbox

MessageOutbox::MessageOutbox(RuvoApi &api, const Services &services, std::unique_ptr<ExclusiveOutboxFileLease> lease,
                             QObject *parent)
    : LeasedDocument(api, services, QStringLiteral("ruvo.outbox.v1."), {kLockedElsewhere, kUnreadable},
                     std::move(lease), parent)
{
    // The base class accepts an api without an account and fails at each open; an outbox is
    // refused at construction instead.
    if (!m_boundUserId)
        throw std::logic_error("MessageOutbox needs a signed-in account");
}

// Disposing here, while this class still exists, lets the base call this class's beforeDispose.
// From the base destructor the call would no longer reach it and the back-offs would not be
// cancelled there. The base's own dispose then finds the work done.
MessageOutbox::~MessageOutbox() { dispose(); }

// Doubles from 2 s: attempts 1 to 5 give 2, 4, 8, 16 and 32 s, and the sixth would give 64 s but
// is cut to 60 s. The count is clamped to 30 before the shift, so a huge stored count cannot
// overflow it, and 0 is treated as 1.
Millis MessageOutbox::backOffDelay(qint64 failedAttempts)
{
    const qint64 n = std::clamp<qint64>(failedAttempts, 1, 30);
    const qint64 ms = 2000LL << (n - 1);
    return Millis(std::min<qint64>(std::max<qint64>(ms, 1), 60'000));
}

QString MessageOutbox::document(const Queue &queue) const
{
    json::Object o = documentHead();
    json::Array messages;
    for (const PendingMessage &m : queue)
        messages.push_back(m.toJson());
    o["messages"] = std::move(messages);
    return json::toQString(o);
}

// ---- opening

void MessageOutbox::adopt(const std::optional<QString> &stored)
{
    // Built apart from m_queue, so a parse error halfway leaves the queue in memory untouched.
    // When nothing is stored the queue becomes empty.
    Queue queue;
    if (stored) {
        const json::Object o = readDocument(*stored);
        const json::Value *messages = json::find(o, "messages");
        if (!messages || !messages->is_array())
            throw json::ParseError("messages is not a list");
        for (const json::Value &element : messages->as_array()) {
            if (!element.is_object())
                throw json::ParseError("a message is not an object");
            queue.append(PendingMessage::fromJson(element.as_object()));
        }
    }
    m_queue = std::move(queue);
}

QCoro::Task<> MessageOutbox::afterOpen()
{
    // When online, failed items that may be retried are queued again before the flush starts;
    // otherwise they stay failed and just the queued ones are tried.
    if (m_online)
        ruvo::detach(resumeTransientFailures());
    else
        startFlush();
    co_return;
}

// ---- the write chain

QCoro::Task<> MessageOutbox::storeChange(Change change)
{
    // chainStep runs the lambda before it returns, and applyChange takes the change by value, so
    // the reference to the local parameter is not used later. An error in the step reaches the
    // caller through the wait below.
    const ChainStep mine =
        chainStep([this, &change](ChainStep previous) { return applyChange(std::move(previous), std::move(change)); });
    auto awaiter = mine->operator co_await();
    co_await awaiter;
}

QCoro::Task<bool> MessageOutbox::applyChange(ChainStep previous, Change change)
{
    const Guard alive(this);
    QCoro::Task<> waiting = settled(std::move(previous));
    co_await std::move(waiting);
    // Checked after the wait, not when the change was asked for, because the steps before it may
    // have taken long enough for the window to lose its account, its lock or itself. A failure of
    // the step before does not count against this one.
    if (!alive || !isActive())
        throw StateError(kInactive);
    if (!m_leased)
        throw StateError(kLockedElsewhere);
    // Without the stored queue in memory a change would overwrite it with a queue made from nothing.
    if (!m_loaded)
        throw StateError(m_notice.value_or(kNotSignedIn));
    // The change sees the queue as the earlier steps left it, so a condition tested inside it
    // cannot be out of date. It may throw to refuse, or return nullopt when there is nothing to
    // do, and then nothing is written.
    std::optional<Queue> next = change(m_queue);
    if (!next)
        co_return false;
    // An empty queue leaves the value unset, which makes store delete the key instead of keeping a
    // document without messages.
    std::optional<QString> value;
    if (!next->isEmpty())
        value = document(*next);
    QCoro::Task<> writing = store(std::move(value));
    co_await std::move(writing);
    // Once the device holds the change it counts as made, even when the account has gone meanwhile.
    if (!alive || !isActive())
        co_return true;
    // Replaced only after the write has succeeded. If store throws, memory still shows the old
    // queue, which matches what the device held before.
    m_queue = std::move(*next);
    m_notice.reset();
    notifyListeners();
    co_return true;
}

// ---- operations

QCoro::Task<PendingMessage> MessageOutbox::enqueue(QList<Attachment> attachments, QString text, QString channelId,
                                                   QString channelLabel, EnqueueOptions options)
{
    const Guard alive(this);
    // The person's own send: a keyring whose unlock prompt was dismissed asks once more.
    m_storage.askToUnlockAgain();
    QCoro::Task<> taking = takeOver();
    co_await std::move(taking);
    if (!alive)
        throw StateError(kInactive);
    if (m_needsSignIn)
        throw StateError(QStringLiteral("Reopen Ruvo and sign in to this account before sending."));
    if (!isActive() || !m_loaded)
        throw StateError(m_notice.value_or(kNotSignedIn));
    const QString body = trimText(text);
    if (body.isEmpty() && attachments.isEmpty())
        throw ArgumentError(QStringLiteral("Write a message or attach a file."));
    // Measured in UTF-8 bytes after trimming, not in characters: "é" counts as two and most emoji
    // as four or more.
    if (body.toUtf8().size() > kMaxBodyBytes)
        throw ArgumentError(QStringLiteral("Keep messages under 4,000 bytes. Split this message before sending."));
    if (const auto expired = expiredDraftAttachmentError(attachments, m_clock))
        throw StateError(*expired);
    QString clientId;
    if (options.clientId) {
        static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{8,128}$"));
        if (!pattern.match(*options.clientId).hasMatch())
            throw ArgumentError(QStringLiteral("Invalid message identifier."));
        clientId = *options.clientId;
    } else {
        clientId = secureRandomHex(16);
    }

    PendingMessage::Data d;
    d.clientId = clientId;
    d.channelId = channelId;
    d.channelLabel = channelLabel;
    d.body = body;
    d.parentId = options.parentId;
    d.createdAt = Timestamp::fromUs(m_clock.nowUs(), true);
    d.attachments = attachments;
    const PendingMessage item(std::move(d));

    // Shared with the change, which runs inside the chain. It starts as the new item and is
    // replaced by the queued one when the id is already there, so the caller gets the item that is
    // really in the queue, with its current state.
    const auto result = std::make_shared<PendingMessage>(item);
    Change add = [this, item, result](const Queue &queue) -> std::optional<Queue> {
        // Tested in the chain: nothing queued while the account's queue is being discarded would
        // be sent.
        if (isHeldForSignOut())
            throw StateError(kNotSignedIn);
        if (const auto at = indexOf(queue, item.clientId())) {
            // A prepared send queued again (after a crash, say) is the same message.
            if (!sameMessage(queue[*at], item))
                throw StateError(
                    QStringLiteral("This saved send belongs to a different message. Reopen Ruvo before retrying."));
            *result = queue[*at];
            return std::nullopt;
        }
        // Comes after the lookup by id, so queuing a message that is already there succeeds even
        // when the outbox is full.
        if (queue.size() >= kMaxItems)
            throw StateError(QStringLiteral("Your outbox is full. Reconnect or remove a queued message first."));
        Queue next = queue;
        next.append(item);
        return next;
    };
    QCoro::Task<> storing = storeChange(std::move(add));
    co_await std::move(storing);
    // The message is on the device by now. Sending runs detached, so the caller waits for the save
    // and not for the workspace.
    if (alive)
        startFlush();
    co_return *result;
}

void MessageOutbox::startFlush() { ruvo::detach(flush()); }

bool MessageOutbox::conversationWaits(const QString &channelId) const
{
    const auto it = m_conversationBackOff.find(channelId);
    return it != m_conversationBackOff.end() && it->second.isActive();
}

// The field keeps the client id of the item whose failure showed that the connection itself was at
// fault. It needs no clearing: the hold ends by itself once that item is removed or is no longer
// failed, as after a retry.
bool MessageOutbox::connectionHolds() const
{
    if (!m_holdsEveryConversation)
        return false;
    const auto at = indexOf(m_queue, *m_holdsEveryConversation);
    return at && m_queue[*at].state() == PendingState::failed;
}

bool MessageOutbox::isWaitingForBackOff() const
{
    return m_backOff.isActive()
           || std::any_of(m_conversationBackOff.cbegin(), m_conversationBackOff.cend(),
                          [](const auto &wait) { return wait.second.isActive(); });
}

void MessageOutbox::armConversationBackOff(const QString &channelId, Millis delay)
{
    // Fired waits are dropped here, never inside their own callback.
    std::erase_if(m_conversationBackOff, [](const auto &wait) { return !wait.second.isActive(); });
    // The entry is replaced if this conversation already had one, so each conversation has at most
    // one wait.
    m_conversationBackOff[channelId] = m_timers.start(delay, [this] { startFlush(); });
}

void MessageOutbox::cancelBackOffs()
{
    m_backOff.cancel();
    m_conversationBackOff.clear();
}

// The single sending loop. The test of m_flushing and its setting have no wait between them, so
// two calls on the same thread cannot both enter. A call turned away loses nothing while the loop
// runs, as each turn reads the queue afresh; one turned away by m_backOff is made up for when that
// timer starts the next flush.
QCoro::Task<> MessageOutbox::flush()
{
    if (!isActive() || !m_loaded || m_flushing || m_backOff.isActive() || isHeldForSignOut())
        co_return;
    const Guard alive(this);
    m_flushing = true;
    const auto waits = [this](const QString &channelId) { return connectionHolds() || conversationWaits(channelId); };
    try {
        // Discarded at sign-out: nothing more goes out, not even after a send already on its way.
        while (isActive() && !isHeldForSignOut()) {
            const std::optional<qsizetype> first = nextToSend(m_queue, waits);
            if (!first)
                break;
            const QString id = m_queue[*first].clientId();
            // Marked only while the stored queue still sends this item next, so a removal that got
            // into the chain first wins and the removed message is never sent.
            Change mark = [id, waits](const Queue &queue) -> std::optional<Queue> {
                const std::optional<qsizetype> at = nextToSend(queue, waits);
                if (!at || queue[*at].clientId() != id)
                    return std::nullopt;
                Queue next = queue;
                next[*at] = next[*at].with([](PendingMessage::Data &d) {
                    d.state = PendingState::sending;
                    d.error.reset();
                });
                return next;
            };
            QCoro::Task<> marking = storeChange(std::move(mark));
            co_await std::move(marking);
            if (!alive)
                co_return;
            // A sign-out may have begun while the mark was being stored. The item then stays
            // marked as sending without having been sent, and goes out again if the sign-out fails
            // and the flush restarts.
            if (!isActive() || isHeldForSignOut())
                break;
            const std::optional<qsizetype> marked = indexOf(m_queue, id);
            // The change declined because the item was removed or is no longer next, so the loop
            // chooses again from the current queue.
            if (!marked || m_queue[*marked].state() != PendingState::sending)
                continue;

            // A copy, because m_queue can be replaced by other changes while the request is under
            // way, and the attempt count and conversation are needed afterwards.
            const PendingMessage head = m_queue[*marked];
            std::optional<Message> sent;
            std::exception_ptr failure;
            try {
                QCoro::Task<Message> sending =
                    m_api->sendQueuedMessage(head.channelId(), head.body(), head.attachmentIds(), id, head.parentId());
                sent = co_await std::move(sending);
                // Another message's answer is not this one's delivery: the workspace may have
                // stored nothing, and leaving the queue would lose it.
                if (sent->clientId() && *sent->clientId() != id) {
                    // Cleared so that exactly one outcome remains: either sent holds the message
                    // or failure holds the error.
                    sent.reset();
                    throw json::ParseError("the answer is another message");
                }
            } catch (...) {
                // Kept for later, since C++ does not allow co_await inside a catch block and
                // recording the failure has to wait for the store.
                failure = std::current_exception();
            }
            if (!alive)
                co_return;
            if (!isActive())
                break; // stored as sending: read back as queued and sent again with the same id

            if (sent) {
                // The item leaves the stored queue before delivered is emitted. If this write
                // fails, the outer catch turns it into a retryable failure, although the workspace
                // already has the message; the retry uses the same id.
                Change drop = [id](const Queue &queue) -> std::optional<Queue> {
                    const auto at = indexOf(queue, id);
                    if (!at)
                        return std::nullopt;
                    Queue next = queue;
                    next.removeAt(*at);
                    return next;
                };
                QCoro::Task<> dropping = storeChange(std::move(drop));
                co_await std::move(dropping);
                if (!alive)
                    co_return;
                if (!isActive())
                    break;
                m_interrupted = false;
                emit delivered(*sent);
                notifyListeners();
                continue;
            }

            // Only no answer, 429 and 5xx are waited out. Every other failure (an answer that is
            // not this message, a redirect, a failed TLS handshake) waits for the person's Retry
            // or removal.
            std::optional<int> status;
            QString serverMessage;
            bool tlsFailure = false;
            try {
                std::rethrow_exception(failure);
            } catch (const ApiException &e) {
                status = e.status();
                serverMessage = e.message();
            } catch (const TlsError &) {
                tlsFailure = true;
            } catch (...) {
            }
            const bool transient = status && (*status == 0 || *status == 429 || *status >= 500);
            // No answer at all (or no secure connection) is the connection's: every conversation
            // is held. A failure the workspace answered holds its own conversation only.
            const bool unanswered = (status && *status == 0) || tlsFailure;
            // A 409 counts only with this wording from the server; another 409 is an ordinary
            // refusal that shows the server's own message.
            const bool signIn =
                status
                && (*status == 401 || (*status == 409 && serverMessage.contains(QLatin1String("account changed"))));
            if (signIn)
                m_needsSignIn = true;
            // The count may come from a stored document, so it is added without wrapping round at
            // the largest value.
            const qint64 n = saturatingAdd(head.attempts(), 1);
            const bool giveUp = transient && n >= kGiveUpAttempt;
            m_interrupted = status && *status == 0;
            QString error;
            if (giveUp)
                error = kStillWaiting;
            else if (transient)
                error = kWaitingToReconnect;
            else if (signIn)
                error = QStringLiteral(
                    "Your session changed. Reopen Ruvo and sign in to this account to resume your outbox.");
            else if (status)
                error = serverMessage;
            else
                error = kCouldNotSend;

            Change fail = [id, transient, giveUp, signIn, n, error](const Queue &queue) -> std::optional<Queue> {
                const auto at = indexOf(queue, id);
                if (!at)
                    return std::nullopt;
                Queue next = queue;
                next[*at] = next[*at].with([&](PendingMessage::Data &d) {
                    d.state = transient && !giveUp ? PendingState::queued : PendingState::failed;
                    d.attempts = n;
                    d.error = error;
                    // Stays true after giving up, so a returning connection or a reopening while
                    // online can queue the item again. A refusal such as 400 is stored as false
                    // and waits for the person.
                    d.retryable = transient;
                    d.requiresSignIn = signIn;
                });
                return next;
            };
            QCoro::Task<> failing = storeChange(std::move(fail));
            co_await std::move(failing);
            if (!alive)
                co_return;
            if (!isActive() || signIn)
                break;
            // Reached by a failed TLS handshake at once, and by missing answers once the attempts
            // are used up. No timer is armed: the other conversations would meet the same
            // connection, so they wait until this item is retried or removed.
            if (unanswered && (giveUp || !transient)) {
                m_holdsEveryConversation = id;
                break;
            }
            // A failed item holds back only its own conversation; the others go on.
            if (!transient || giveUp)
                continue;
            // For example, a 503 in one conversation makes just that one wait, and the loop goes
            // on to the next conversation.
            if (!unanswered) {
                armConversationBackOff(head.channelId(), backOffDelay(n));
                continue;
            }
            // While this timer is active flush returns at once, so messages queued meanwhile are
            // stored but not sent until it fires or is cancelled.
            armBackOff(backOffDelay(n));
            break;
        }
    } catch (...) {
        if (!alive)
            co_return;
        // Reached mostly when a queue write failed. The failed states below are set in memory
        // alone; the next successful change writes the whole queue and carries them to the device.
        // If the sending mark was what could not be stored, the item is still queued in memory and
        // keeps that state.
        if (isActive()) {
            // The device still holds these as sending; they go again, with the same id, once retried.
            for (PendingMessage &m : m_queue) {
                if (m.state() != PendingState::sending)
                    continue;
                m = m.with([](PendingMessage::Data &d) {
                    d.state = PendingState::failed;
                    d.error = QStringLiteral("Couldn’t confirm local delivery. Retry safely with the same message ID.");
                    d.retryable = true;
                });
            }
            m_notice = kDeviceWriteFailed;
            notifyListeners();
        }
    }
    // Every break and a handled error arrive here, so a later flush can start. The early returns
    // skip it because the outbox no longer exists then.
    m_flushing = false;
}

void MessageOutbox::armBackOff(Millis delay)
{
    m_backOff = m_timers.start(delay, [this] { startFlush(); });
}

// Gives retryable failures a fresh start: their count returns to 0, so the next back-off begins at
// 2 s again. Failures that are not retryable are left alone.
QCoro::Task<> MessageOutbox::resumeTransientFailures()
{
    if (!m_loaded)
        co_return;
    const Guard alive(this);
    const bool any = std::any_of(m_queue.cbegin(), m_queue.cend(), [](const PendingMessage &m) {
        return m.state() == PendingState::failed && m.retryable();
    });
    if (any) {
        Change requeue = [](const Queue &queue) -> std::optional<Queue> {
            Queue next = queue;
            bool changed = false;
            for (PendingMessage &m : next) {
                if (m.state() != PendingState::failed || !m.retryable())
                    continue;
                m = m.with([](PendingMessage::Data &d) {
                    d.state = PendingState::queued;
                    d.attempts = 0;
                    d.error.reset();
                });
                changed = true;
            }
            return changed ? std::optional<Queue>(std::move(next)) : std::nullopt;
        };
        // A failed write is ignored: the items stay failed as before, and the flush below still
        // tries what is queued.
        try {
            QCoro::Task<> storing = storeChange(std::move(requeue));
            co_await std::move(storing);
        } catch (...) {
        }
        if (!alive)
            co_return;
    }
    startFlush();
}

QCoro::Task<> MessageOutbox::retry(QString clientId)
{
    if (m_needsSignIn)
        throw StateError(QStringLiteral("Reopen Ruvo and sign in to this account before retrying."));
    const Guard alive(this);
    m_storage.askToUnlockAgain();
    // Tells whether the change really queued the item, since storeChange completes in the same way
    // when the id is unknown or the item is being sent.
    const auto requeued = std::make_shared<bool>(false);
    // Tested when the change runs: an item a flush has marked sending in the meantime is on its way
    // and stays so, else a removal could let its send land after the device forgot it.
    Change requeue = [clientId, requeued](const Queue &queue) -> std::optional<Queue> {
        const auto at = indexOf(queue, clientId);
        if (!at || queue[*at].state() == PendingState::sending)
            return std::nullopt;
        *requeued = true;
        Queue next = queue;
        next[*at] = next[*at].with([](PendingMessage::Data &d) {
            d.state = PendingState::queued;
            d.attempts = 0;
            d.error.reset();
        });
        return next;
    };
    QCoro::Task<> storing = storeChange(std::move(requeue));
    co_await std::move(storing);
    if (!alive || !*requeued)
        co_return;
    // Lifts the general back-off and that of this conversation, so the retry is not made to wait;
    // other conversations keep theirs. An earlier failed item in the same conversation still holds
    // this one back.
    m_backOff.cancel();
    if (const auto at = indexOf(m_queue, clientId))
        m_conversationBackOff.erase(m_queue[*at].channelId());
    startFlush();
}

QCoro::Task<> MessageOutbox::remove(QString clientId)
{
    const Guard alive(this);
    // Tested when the change runs, not when it was asked for: a flush that marked the item in
    // between has already sent it.
    Change drop = [clientId](const Queue &queue) -> std::optional<Queue> {
        const auto at = indexOf(queue, clientId);
        if (!at)
            return std::nullopt;
        if (queue[*at].state() == PendingState::sending)
            throw StateError(QStringLiteral("Wait for this send to finish before removing it."));
        Queue next = queue;
        next.removeAt(*at);
        return next;
    };
    QCoro::Task<> storing = storeChange(std::move(drop));
    co_await std::move(storing);
    if (!alive)
        co_return;
    // The removed item may have been the failed one that held back its conversation, or all of
    // them, so what waited behind it can now go. An unknown id changes nothing and raises no
    // error.
    startFlush();
}

// Going offline just records the state and tells the listeners. Coming online drops the waits
// first, since flush would otherwise return at once on an active m_backOff.
void MessageOutbox::connectionChanged(bool online)
{
    if (!isActive())
        return;
    m_online = online;
    m_interrupted = !online;
    notifyListeners();
    if (online) {
        cancelBackOffs();
        ruvo::detach(resumeTransientFailures());
    }
}

QCoro::Task<> MessageOutbox::discardAndStop()
{
    const Guard alive(this);
    QCoro::Task<> taking = takeOver();
    co_await std::move(taking);
    if (!alive)
        co_return;
    // The lock is required but a loaded queue is not, so a stored value that could not be read is
    // erased at sign-out too.
    if (!m_leased)
        throw StateError(QStringLiteral("Close the other Ruvo window before signing out here."));
    m_stopped = true;
    cancelBackOffs();
    // The erase below does not go through the chain. Waiting here lets a write already under way
    // land first; landing after the erase, it would put the queue back on the device.
    QCoro::Task<> waiting = settled(m_chain);
    co_await std::move(waiting);
    if (!alive)
        co_return;
    QCoro::Task<> erasing = store(std::nullopt);
    co_await std::move(erasing);
    if (!alive)
        co_return;
    // Emptied before the mark goes: dropping the mark ends the hold, which starts a flush through
    // signOutHoldChanged, and that flush must find nothing to send.
    m_queue.clear();
    QCoro::Task<> unmarking = dropDiscardMark();
    co_await std::move(unmarking);
    if (!alive)
        co_return;
    releaseLease();
    notifyListeners();
}

void MessageOutbox::beforeDispose() { cancelBackOffs(); }

void MessageOutbox::signOutHoldChanged()
{
    // A sign-out that did not go through: the queue goes on.
    if (!isHeldForSignOut())
        startFlush();
}

} // namespace ruvo
