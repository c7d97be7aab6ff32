#include "conversation/ui/conversation_composer.h"

#include "attachments/ui/voice_note_dialog.h"
#include "base/async.h"
#include "calls/ui/call_bars.h"
#include "compose/attachment_drafts.h"
#include "compose/conversation_drafts.h"
#include "compose/composer_text.h"
#include "compose/ui/workspace_composer.h"
#include "conversation/chat_send.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"

#include "platform/audio_player.h"
#include "platform/voice_capture.h"

#include <QPointer>
#include <memory>

namespace ruvo {

namespace {

// Takes its arguments by value so that they live in the coroutine while it is suspended. The
// guarded pointer is read once, before the first wait, and not touched after it.
QCoro::Task<bool> attachVoice(QPointer<AttachmentDraftController> files, QByteArray bytes)
{
    if (!files)
        co_return false;
    QCoro::Task<bool> attaching = files->attachVoiceNote(std::move(bytes));
    co_return co_await std::move(attaching);
}

} // namespace

QWidget *conversationComposer(const ComposerContext &context, QWidget *parent)
{
    if (!context.send)
        return standInComposer(context, parent);
    const QPointer<ChatSend> send(context.send);
    // A parent message in the context makes this a thread composer; the flag then picks the
    // thread's text, sending state and notice instead of the conversation's throughout.
    const bool thread = context.threadParent.has_value();
    WorkspaceComposer::Options options;
    options.hint = context.hint;
    options.attachments = context.attachments;
    options.onSend = [send, thread] {
        if (send)
            detach(thread ? send->sendThreadReply() : send->send());
    };
    // Typing reaches the engine and the drafts through the send's texts.
    // A voice message joins the draft's files; while a call holds the microphone the tool refuses.
    // The composer is made after its options, so they find it through this holder.
    auto self = std::make_shared<QPointer<QWidget>>();
    options.callActive = [self] { return *self && CallMediaScope::isActive(*self); };
    // Recording needs files to attach to and timers for the dialog; without either, recordVoice
    // stays empty.
    if (context.attachments && context.timers) {
        const QPointer<AttachmentDraftController> files(context.attachments);
        options.recordVoice = [self, files, timers = context.timers] {
            if (!*self || !files)
                return;
            openVoiceNoteDialog(
                *self, *timers, [files](QByteArray bytes) { return attachVoice(files, std::move(bytes)); },
                [files]() -> std::optional<QString> { return files ? files->error() : std::nullopt; },
                [] { return platform::VoiceCapturePtr(std::make_unique<platform::DeviceVoiceCapture>()); },
                platform::systemAudioPlayers());
        };
    }
    auto *composer = new WorkspaceComposer(thread ? &send->threadComposer() : &send->composer(), options, parent);
    *self = composer;
    auto sync = [composer, send, thread] {
        if (!send)
            return;
        composer->setSending(thread ? send->sendingReply() : send->sending());
        composer->setErrorText(thread ? send->threadNotice() : send->sendError());
    };
    // Run once by hand, since the signal reports only later changes and a message may already be
    // on its way.
    sync();
    // The composer is the connection's context, so Qt drops the connection when the composer is
    // destroyed and sync cannot reach a dead widget.
    QObject::connect(send.data(), &ChangeNotifier::changed, composer, sync);
    if (ConversationDrafts *drafts = context.drafts) {
        const QPointer<ConversationDrafts> held(drafts);
        auto status = [composer, held] {
            if (!held)
                return;
            composer->setStatus(held->statusLabel(), held->notice().has_value());
            // Stored drafts that cannot be read stay as they are until set aside here.
            if (held->storedDraftsUnreadable())
                composer->setStatusAction(ConversationDrafts::kSetAside, [held] {
                    if (held)
                        detach(held->setAsideUnreadable());
                });
            else
                composer->setStatusAction(QString(), {});
        };
        status();
        QObject::connect(drafts, &ChangeNotifier::changed, composer, status);
    }
    return composer;
}

} // namespace ruvo
