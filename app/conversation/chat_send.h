#pragma once
// How an open conversation writes: its composer and thread composer texts (saved as drafts on
// every change), the draft's files (saved with it), the send of a message or a thread reply
// through the drafts and the outbox, and the message actions (react, edit, delete, save for
// later). The conversation never posts a
// message itself: a send is fixed in the draft, queued on the device, and then cleared from the
// draft; the message comes back through the outbox's delivery or the channel socket.

#include "base/clock.h"
#include "base/guard.h"
#include "base/notifier.h"
#include "compose/attachment_drafts.h"
#include "compose/composer_text.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ruvo {

class ConversationDrafts;
class ConversationEngine;
class MessageOutbox;
class RuvoApi;

struct ChatSendHooks {
    // Holds the end pin at the end, so the view follows the sent message.
    std::function<void()> holdEndPin{};
};

class ChatSend : public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kOutboxFailed = QStringLiteral("Couldn’t save to outbox: ");
    static inline const QString kSavedForLater = QStringLiteral("Saved for later");
    static inline const QString kSaveFailed = QStringLiteral("Couldn’t save message: ");

    using Hooks = ChatSendHooks;

    // The engine, drafts and outbox must outlive this object or be destroyed with it; the
    // composer starts from the conversation's draft.
    ChatSend(RuvoApi &api, ConversationDrafts &drafts, MessageOutbox &outbox, ConversationEngine &engine, Hooks hooks,
             const Clock &clock, QObject *parent = nullptr);
    // Writes both composers' texts as their drafts.
    ~ChatSend() override;

    ComposerText &composer() { return m_composer; }
    // The conversation's draft files: made once, from the files the draft kept, and written back
    // to it on each change; the composer's send takes them. chooser is the open dialog, which
    // the threads' files use too.
    AttachmentDraftController *useDraftFiles(AttachmentDraftController::Chooser chooser);
    AttachmentDraftController *draftFiles() const { return m_files; }
    // A thread's draft files, kept as the conversation's are; its reply takes them. None before
    // useDraftFiles.
    AttachmentDraftController *threadFiles(const QString &parentId);
    // The account's api and outbox this conversation writes through (null once gone).
    RuvoApi *api() const;
    MessageOutbox *outbox() const;
    // Whether the conversation still shows the message: in its history or its open thread.
    bool shows(const QString &messageId) const;
    ConversationDrafts *drafts() const;
    const QString &channelId() const { return m_channelId; }
    // Keeps text the person wrote for this conversation that has nowhere else to go (a reply to a
    // deleted thread, an edit that failed after they left): it is added to the conversation's
    // composer where one is open, else to its stored draft. Answers whether anything was added.
    static bool keepInComposer(ConversationDrafts *drafts, const QString &channelId, const QString &text);
    // Follows the engine's open thread: set to that thread's draft when it opens.
    ComposerText &threadComposer() { return m_threadComposer; }

    bool sending() const { return m_sending; }
    bool sendingReply() const { return m_sendingReply; }
    const std::optional<QString> &sendError() const { return m_sendError; }
    // The last reply failure, else the engine's thread notice.
    std::optional<QString> threadNotice() const;

    // The composer's send and the thread composer's send.
    QCoro::Task<> send();
    QCoro::Task<> sendThreadReply();

    // The message actions. Each throws the failure for the screen to show; nothing changes
    // locally then.
    QCoro::Task<> toggleReaction(Message message, QString emoji);
    // An empty (trimmed) text does nothing and answers false.
    QCoro::Task<bool> edit(Message message, QString text);
    QCoro::Task<> remove(Message message);
    QCoro::Task<> save(Message message);

    // The sentence of a failure: a server's or a refusal's own message, else a description.
    static QString failureMessage(std::exception_ptr failure);

signals:
    // Something was sent or changed from here (the shell's activity).
    void activity();
    // A reply written for a thread whose message was deleted moved to the composer.
    void replyKept();

private:
    Guard mounted() const;
    AttachmentDraftController *attachmentsFor(const std::optional<QString> &parentId) const;
    void followThread();
    // The message of a thread with a reply being written (open or kept as a draft) was deleted.
    void keepReplyOf(const QString &parentId);

    QPointer<RuvoApi> m_api;
    QPointer<ConversationDrafts> m_drafts;
    QPointer<MessageOutbox> m_outbox;
    QPointer<ConversationEngine> m_engine;
    Hooks m_hooks;
    const Clock &m_clock;
    QString m_channelId;
    ComposerText m_composer;
    ComposerText m_threadComposer;
    // The drafts own the files, so an upload outlives this conversation's screen.
    AttachmentDraftController *takeDraftFiles(const std::optional<QString> &parentId);
    AttachmentDraftController::Chooser m_chooser;
    QPointer<AttachmentDraftController> m_files;
    std::map<QString, QPointer<AttachmentDraftController>> m_threadFiles;
    std::optional<QString> m_threadId;
    bool m_loadingThreadDraft = false;
    bool m_sending = false;
    bool m_sendingReply = false;
    std::optional<QString> m_sendError;
    std::optional<QString> m_replyNotice;
    ChangeNotifier::Listener m_engineListener;
};

} // namespace ruvo
