/*
 * Keeps the typed text of a conversation and of its open thread in the stored drafts, and turns it
 * into messages in the outbox. Edits go to the drafts as they happen; a send takes text and files
 * as they stand, gets a delivery id from the drafts, queues the message under it and only then
 * drops the sent text. The object can disappear during a wait, so the sends copy weak pointers
 * first and check a guard after resuming. Edits, deletions and reactions go to the server first
 * and reach the engine once it has answered.
 */
#include "conversation/chat_send.h"

#include "base/api_failure.h"
#include "base/errors.h"
#include "compose/attachment_drafts.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "base/text_trim.h"
#include "conversation/conversation_engine.h"
#include "server/api.h"

#include <QSet>
#include <algorithm>

namespace ruvo {

namespace {

QSet<QString> idSet(const QList<Attachment> &attachments)
{
    QSet<QString> ids;
    for (const Attachment &a : attachments)
        ids.insert(a.id());
    return ids;
}

// What a composer's send takes: its text as typed, the trimmed body and the draft's files.
struct Outgoing {
    // Kept untrimmed, because dropSent and the comparisons with stored drafts need exactly what
    // was typed: for "  hi " text stays "  hi " while body, which is queued, is "hi".
    QString text;
    QString body;
    QPointer<AttachmentDraftController> files;
    QList<Attachment> held;
};

// Nothing while the files upload, when there is nothing to send, or when a file is too old.
std::optional<Outgoing> outgoingFrom(const QString &text, AttachmentDraftController *files)
{
    if (files && files->busy())
        return std::nullopt;
    Outgoing out{text, trimText(text), files, files ? files->attachments() : QList<Attachment>{}};
    if (out.body.isEmpty() && out.held.isEmpty())
        return std::nullopt;
    // Asked last, so the files are checked only for a send that has something to send and no
    // upload running.
    if (files && !files->validateForSend())
        return std::nullopt;
    return out;
}

// The conversations' sends that are open, for text that must reach one of their composers.
QList<ChatSend *> &openSends()
{
    // A ChatSend enters at the end of its constructor and leaves first thing in its destructor, so
    // the pointers held here are live. There is no lock: all of them must live on one thread.
    static QList<ChatSend *> sends;
    return sends;
}

// Fixes the draft's delivery id, queues the message on the device and forgets the files it took;
// completing the draft is left to the caller. Touches nothing but its arguments.
QCoro::Task<PreparedDraft> queueOutgoing(QPointer<ConversationDrafts> drafts, QPointer<MessageOutbox> outbox,
                                         Outgoing out, QString channelId, QString label,
                                         std::optional<QString> parentId)
{
    if (!drafts || !outbox)
        throw StateError(MessageOutbox::kInactive);
    QCoro::Task<PreparedDraft> preparing = drafts->prepareSend(channelId, out.held, out.text, parentId);
    const PreparedDraft prepared = co_await std::move(preparing);
    // Either object may have been destroyed during the wait. The exception reaches the caller's
    // catch, which turns it into the visible send problem.
    if (!outbox || !drafts)
        throw StateError(MessageOutbox::kInactive);
    // The message carries the id fixed by prepareSend; send() later looks for the same id in the
    // history to tell whether the message has already arrived.
    QCoro::Task<PendingMessage> queuing = outbox->enqueue(
        out.held, out.body, channelId, label, EnqueueOptions{.clientId = prepared.clientId, .parentId = parentId});
    co_await std::move(queuing);
    // Reached only once the message is queued; a failed enqueue throws past this and the files
    // stay in the draft. Only the ids taken at the start are passed, so a file added meanwhile is
    // not named as sent.
    if (out.files)
        out.files->clearSent(idSet(out.held));
    co_return prepared;
}

} // namespace

// The composer gets its stored draft in the initializer list, before textChanged is connected, so
// loading it is neither written back nor reported to the engine as typing.
ChatSend::ChatSend(RuvoApi &api, ConversationDrafts &drafts, MessageOutbox &outbox, ConversationEngine &engine,
                   Hooks hooks, const Clock &clock, QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_drafts(&drafts), m_outbox(&outbox), m_engine(&engine),
      m_hooks(std::move(hooks)), m_clock(clock), m_channelId(engine.channel().id()),
      m_composer(drafts.read(engine.channel().id()))
{
    connect(&m_composer, &ComposerText::textChanged, this, [this](const QString &text) {
        if (m_drafts)
            m_drafts->write(m_channelId, text);
        if (m_engine)
            m_engine->inputChanged(text);
    });
    connect(&m_threadComposer, &ComposerText::textChanged, this, [this](const QString &text) {
        // Filling or clearing the field from code is not typing: without the flag, loading a
        // thread's draft would be written back and passed to inputChanged.
        if (m_loadingThreadDraft || !m_threadId)
            return;
        if (m_drafts)
            m_drafts->write(m_channelId, text, m_threadId);
        if (m_engine)
            m_engine->inputChanged(text);
    });
    m_engineListener = engine.listen(this, [this] { followThread(); });
    connect(&engine, &ConversationEngine::messageDeleted, this, [this](const QString &id) { keepReplyOf(id); });
    // The engine may already have a thread open, and the listener only hears of later changes.
    followThread();
    openSends().append(this);
}

ChatSend::~ChatSend()
{
    openSends().removeAll(this);
    if (!m_drafts)
        return;
    m_drafts->write(m_channelId, m_composer.text());
    if (m_threadId)
        m_drafts->write(m_channelId, m_threadComposer.text(), m_threadId);
}

// Runs on each engine notification and returns early unless the open thread differs from
// m_threadId. Going from thread A to B saves the field under A, then loads B's draft; closing B
// saves it and leaves the field empty.
void ChatSend::followThread()
{
    if (!m_engine)
        return;
    std::optional<QString> open;
    if (m_engine->threadParent())
        open = m_engine->threadParent()->id();
    if (open == m_threadId)
        return;
    // The thread being left keeps what was typed in it.
    if (m_threadId && m_drafts)
        m_drafts->write(m_channelId, m_threadComposer.text(), m_threadId);
    m_threadId = open;
    m_loadingThreadDraft = true;
    m_threadComposer.setText(open && m_drafts ? m_drafts->read(m_channelId, open) : QString());
    m_loadingThreadDraft = false;
    // The notice belonged to a reply in the thread just left.
    m_replyNotice.reset();
}

// Rescues an unsent reply when the message it answers is deleted: the text moves to the
// conversation's own composer, taken from the field if that thread is open and from the stored
// draft otherwise.
void ChatSend::keepReplyOf(const QString &parentId)
{
    if (!m_drafts)
        return;
    m_drafts->keepThreadFiles(m_channelId, parentId);
    QString reply;
    if (m_threadId == parentId) {
        // The thread closes without writing its draft back: the text goes on from here.
        reply = m_threadComposer.text();
        m_threadId.reset();
        m_loadingThreadDraft = true;
        m_threadComposer.clear();
        m_loadingThreadDraft = false;
        m_replyNotice.reset();
    } else {
        reply = m_drafts->read(m_channelId, parentId);
    }
    if (reply.isEmpty())
        return;
    // The thread's draft is emptied even for a reply of only white space; keepInComposer then
    // returns false and replyKept is not emitted.
    m_drafts->write(m_channelId, QString(), parentId);
    if (keepInComposer(m_drafts, m_channelId, reply))
        emit replyKept();
}

bool ChatSend::keepInComposer(ConversationDrafts *drafts, const QString &channelId, const QString &text)
{
    if (trimText(text).isEmpty())
        return false;
    const auto joined = [&text](const QString &before) {
        if (trimText(before).isEmpty())
            return text;
        // Keeps the same text from being added twice: "Hi" and "Later" give "Hi", a blank line and
        // "Later", and joining "Later" once more changes nothing. The caller still gets true,
        // since the text is there.
        if (before.contains(text))
            return before;
        return before + QStringLiteral("\n\n") + text;
    };
    for (ChatSend *send : std::as_const(openSends()))
        if (send->m_drafts == drafts && send->m_channelId == channelId) {
            // An open composer writes its own text over the stored draft on edits and on
            // destruction, so the addition must go into the composer; put into the store alone, it
            // would be lost.
            send->m_composer.setText(joined(send->m_composer.text()));
            return true;
        }
    if (!drafts)
        return false;
    drafts->write(channelId, joined(drafts->read(channelId)));
    return true;
}

// Holds while this object, the engine and the api exist, so code behind it may use m_engine.
// Drafts and outbox are not covered and need their own null checks.
Guard ChatSend::mounted() const
{
    return Guard(this).also([this] { return !m_engine.isNull() && !m_api.isNull(); });
}

AttachmentDraftController *ChatSend::useDraftFiles(AttachmentDraftController::Chooser chooser)
{
    // Once files are held, a later call returns them and ignores its chooser.
    if (m_files || !m_drafts || !m_api)
        return m_files;
    m_chooser = std::move(chooser);
    m_files = takeDraftFiles(std::nullopt);
    return m_files;
}

AttachmentDraftController *ChatSend::threadFiles(const QString &parentId)
{
    // useDraftFiles must have run before, as it sets both m_files and the chooser that thread
    // files are given.
    if (!m_files || !m_drafts || !m_api)
        return nullptr;
    // A reference into the map, so the assignment below is remembered. An entry whose controller
    // was destroyed reads as null and is fetched again.
    QPointer<AttachmentDraftController> &held = m_threadFiles[parentId];
    if (!held)
        held = takeDraftFiles(parentId);
    return held;
}

AttachmentDraftController *ChatSend::takeDraftFiles(const std::optional<QString> &parentId)
{
    // Callers check m_drafts before coming here.
    AttachmentDraftController *files = m_drafts->attachments(m_channelId, parentId);
    if (files)
        files->setChooser(m_chooser);
    return files;
}

AttachmentDraftController *ChatSend::attachmentsFor(const std::optional<QString> &parentId) const
{
    if (!parentId)
        return m_files;
    // Looks up without creating an entry. A thread whose files were never asked for through
    // threadFiles gives null, and its reply is sent as text alone.
    const auto it = m_threadFiles.find(*parentId);
    return it == m_threadFiles.end() ? nullptr : it->second.data();
}

std::optional<QString> ChatSend::threadNotice() const
{
    // A failed reply hides the engine's own notice until the next reply starts or the thread
    // changes.
    if (m_replyNotice)
        return m_replyNotice;
    return m_engine ? m_engine->threadNotice() : std::nullopt;
}

QString ChatSend::failureMessage(std::exception_ptr failure)
{
    return failureMessageOf(failure, FailureReach::any).value_or(QStringLiteral("Unknown error."));
}

// ---- sending

QCoro::Task<> ChatSend::send()
{
    if (m_sending || !m_engine)
        co_return;
    const std::optional<Outgoing> out = outgoingFrom(m_composer.text(), attachmentsFor(std::nullopt));
    if (!out)
        co_return;
    const QString text = out->text;

    const Guard alive = mounted();
    // Copies in the coroutine's frame, readable after a wait even when this object and its members
    // are gone.
    QPointer<ConversationEngine> engine = m_engine;
    QPointer<ConversationDrafts> drafts = m_drafts;
    QPointer<MessageOutbox> outbox = m_outbox;
    const QString channelId = m_channelId;
    const QString label = engine->channel().label();
    // If the number has changed after a wait, the engine has moved on, and the jump, the scrolling
    // and the error text no longer apply.
    const quint64 g = engine->conversationGeneration();
    const auto sameConversation = [&] { return alive && engine->conversationGeneration() == g; };

    // The sent message stands at the end of the latest history.
    std::optional<QCoro::Task<>> jump;
    // A QCoro task starts running when it is created, so the latest history loads while the
    // message is being queued; it is awaited only further down.
    if (engine->hasNewer())
        jump.emplace(engine->jumpToLatest());
    if (engine->item() && engine->inboxAnchor() && !engine->hasNewer() && m_hooks.holdEndPin)
        m_hooks.holdEndPin();

    // Set before the wait on the queue, so a second press during it returns at the top instead of
    // queuing the text twice.
    m_sending = true;
    m_sendError.reset();
    notifyListeners();
    try {
        QCoro::Task<PreparedDraft> queuing = queueOutgoing(drafts, outbox, *out, channelId, label, std::nullopt);
        const PreparedDraft prepared = co_await std::move(queuing);
        std::optional<QCoro::Task<>> completing;
        // Started before the field is emptied but awaited after, so the sent text leaves the
        // composer without waiting for this to finish.
        if (drafts)
            completing.emplace(drafts->completeSend(prepared));
        // Text typed while the send ran stays; the sent text goes once.
        bool dropped = alive && m_composer.dropSent(text);
        if (completing)
            co_await std::move(*completing);
        if (!alive) {
            // The destructor stored the composer's text, which may bring the sent text back as a
            // draft. It is cleared only if identical: after sending "Hi", a stored "Hi" goes and
            // "Hi there" stays.
            if (drafts && drafts->read(channelId) == text)
                drafts->write(channelId, QString());
            co_return;
        }
        emit activity();
        // A slot connected to activity may have destroyed this object.
        if (!alive)
            co_return;
        // Skipped when the first try succeeded; the same words typed again during the wait could
        // otherwise be taken as well.
        if (!dropped)
            m_composer.dropSent(text);
        if (!sameConversation()) {
            m_sending = false;
            notifyListeners();
            co_return;
        }
        if (jump) {
            co_await std::move(*jump);
            // While newer messages are still not loaded, the list's end is not the conversation's
            // end, so there is nothing right to scroll to.
            if (!sameConversation() || engine->hasNewer()) {
                if (alive) {
                    m_sending = false;
                    notifyListeners();
                }
                co_return;
            }
        }
        // Delivered already, the message stands above what follows the history, not at the end.
        const bool delivered = std::any_of(engine->messages().cbegin(), engine->messages().cend(),
                                           [&](const Message &m) { return m.clientId() == prepared.clientId; });
        emit engine->scrollToEnd(true, delivered);
        if (!alive)
            co_return;
    } catch (...) {
        // When queuing fails, dropSent has not run and the text is still in the composer for
        // another try.
        if (sameConversation())
            m_sendError = kOutboxFailed + failureMessage(std::current_exception());
    }
    // Checks only that the object lives, not that the conversation is the same; otherwise a send
    // that failed after a change would leave m_sending set and block all later ones.
    if (alive) {
        m_sending = false;
        notifyListeners();
    }
}

QCoro::Task<> ChatSend::sendThreadReply()
{
    // Replies have their own flag, so one can be under way together with a message to the
    // conversation.
    if (!m_engine || !m_engine->threadParent() || m_sendingReply)
        co_return;
    const QString parentId = m_engine->threadParent()->id();
    const std::optional<Outgoing> out = outgoingFrom(m_threadComposer.text(), attachmentsFor(parentId));
    if (!out)
        co_return;
    const QString text = out->text;

    const Guard alive = mounted();
    QPointer<ConversationEngine> engine = m_engine;
    QPointer<ConversationDrafts> drafts = m_drafts;
    QPointer<MessageOutbox> outbox = m_outbox;
    const QString channelId = m_channelId;
    const QString label = engine->channel().label();
    const auto sameThread = [&] { return alive && m_threadId == parentId; };
    // If the thread was left or the object destroyed during the send, the field's text was stored
    // as that thread's draft. This removes it when it is still exactly the sent text; anything
    // typed since is kept.
    const auto forgetStoredDraft = [&] {
        if (drafts && drafts->read(channelId, parentId) == text)
            drafts->write(channelId, QString(), parentId);
    };

    m_sendingReply = true;
    m_replyNotice.reset();
    notifyListeners();
    try {
        QCoro::Task<PreparedDraft> queuing = queueOutgoing(drafts, outbox, *out, channelId, label, parentId);
        const PreparedDraft prepared = co_await std::move(queuing);
        std::optional<QCoro::Task<>> completing;
        if (drafts)
            completing.emplace(drafts->completeSend(prepared));
        // Only while the same thread is open: the field is shared by all threads and may now hold
        // another one's draft.
        const bool dropped = sameThread() && m_threadComposer.dropSent(text);
        if (completing)
            co_await std::move(*completing);
        if (alive) {
            emit activity();
            if (!alive) {
                forgetStoredDraft();
                co_return;
            }
            if (sameThread()) {
                if (!dropped)
                    m_threadComposer.dropSent(text);
            } else {
                forgetStoredDraft();
            }
        } else {
            forgetStoredDraft();
            co_return;
        }
    } catch (...) {
        // Left out once another thread is open, where the notice would appear under the wrong one.
        if (sameThread())
            m_replyNotice = kOutboxFailed + failureMessage(std::current_exception());
    }
    if (alive) {
        m_sendingReply = false;
        notifyListeners();
    }
}

// ---- message actions

QCoro::Task<> ChatSend::toggleReaction(Message message, QString emoji)
{
    const Guard alive = mounted();
    QCoro::Task<Reactions> toggling = m_api->toggleReaction(message.id(), emoji);
    // The server's answer gives the reactions to show, so nothing changes on screen before it. A
    // failure is thrown to the caller.
    const Reactions reactions = co_await std::move(toggling);
    if (alive)
        m_engine->applyReactions(message.id(), reactions);
}

QCoro::Task<bool> ChatSend::edit(Message message, QString text)
{
    const QString body = trimText(text);
    // False means nothing was asked of the server. A refused edit throws instead, and an accepted
    // one gives true even if this object is gone by then.
    if (body.isEmpty() || !m_api)
        co_return false;
    const Guard alive = mounted();
    QCoro::Task<Message> editing = m_api->editMessage(message.id(), body);
    co_await std::move(editing);
    if (!alive)
        co_return true;
    // Built from the message passed in plus the new body, with this device's clock for the edit
    // time; the server's returned message is not used.
    m_engine->applyLocalUpdate(message.copyWith({.body = body, .editedAt = m_clock.now()}));
    emit activity();
    co_return true;
}

QCoro::Task<> ChatSend::remove(Message message)
{
    const Guard alive = mounted();
    QCoro::Task<json::Object> deleting = m_api->deleteMessage(message.id());
    co_await std::move(deleting);
    if (!alive)
        co_return;
    // Applied only after the server has agreed, so a failed deletion leaves the message in place.
    m_engine->applyLocalDelete(message.id());
    emit activity();
}

QCoro::Task<> ChatSend::save(Message message)
{
    // Nothing of this object is used after the wait, so no guard is needed.
    QCoro::Task<json::Object> saving = m_api->saveMessage(message.id());
    co_await std::move(saving);
}

RuvoApi *ChatSend::api() const { return m_api; }

ConversationDrafts *ChatSend::drafts() const { return m_drafts; }

MessageOutbox *ChatSend::outbox() const { return m_outbox; }

bool ChatSend::shows(const QString &messageId) const
{
    if (!m_engine)
        return false;
    const auto has = [&messageId](const QList<Message> &list) {
        return std::any_of(list.begin(), list.end(), [&messageId](const Message &m) { return m.id() == messageId; });
    };
    const std::optional<Message> &parent = m_engine->threadParent();
    // The thread's parent is checked separately because it may be older than the loaded part of
    // the history.
    return has(m_engine->messages()) || has(m_engine->threadReplies()) || (parent && parent->id() == messageId);
}

} // namespace ruvo
