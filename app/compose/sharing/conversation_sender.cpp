/*
 * Uploads the files of one message through a controller made for that send, then hands the uploads
 * and the trimmed text to the outbox. Refusals that need no network come first, so a bad text
 * costs no upload. Once the uploads have run, a cancelled or failed send passes them to
 * deleteUploads before its exception leaves. The api and the outbox are watched through weak
 * pointers, because either can go away while a step is awaited.
 */
#include "compose/sharing/conversation_sender.h"

#include "base/async.h"
#include "compose/attachment_drafts.h"
#include "compose/outbox.h"
#include "base/text_trim.h"
#include "server/api.h"

#include <QSet>
#include <memory>
#include <stdexcept>

namespace ruvo {

namespace {

// Deletes uploads that will not be sent, without waiting; an upload a stored outbox item refers
// to is kept whatever happened on the way.
void deleteUploads(RuvoApi *api, MessageOutbox *outbox, const QList<Attachment> &uploads)
{
    if (!api)
        return;
    QSet<QString> stored;
    // The ids are read from the outbox as it stands now: an enqueue that failed may still have
    // stored its item, and that item needs its files. Without an outbox no id is held back.
    if (outbox)
        for (const PendingMessage &item : outbox->items())
            for (const Attachment &a : item.attachments())
                stored.insert(a.id());
    for (const Attachment &a : uploads)
        if (!stored.contains(a.id()))
            ruvo::detach(deleteUnusedAttachment(*api, a.id()));
}

// The controller of one send: made for it alone and ended on every way out.
struct PrivateController {
    std::unique_ptr<AttachmentDraftController> controller;
    ChangeNotifier::Listener listener;
    ~PrivateController()
    {
        // The listener goes first, so that disposing the controller cannot call back into a send
        // that is ending.
        listener.reset();
        if (controller)
            controller->dispose();
    }
};

} // namespace

QString conversationLabel(const Channel &channel)
{
    return channel.isDm() ? channel.label() : QStringLiteral("#") + channel.name();
}

ConversationSender::ConversationSender(RuvoApi &api, MessageOutbox &outbox) : m_api(&api), m_outbox(&outbox) {}

std::optional<QString> ConversationSender::bodyError(const QString &text)
{
    // Bytes are counted after trimming, not characters: 4,000 letters "a" pass, while 2,001
    // letters "é" make 4,002 bytes and are refused.
    if (trimText(text).toUtf8().size() > 4000)
        return kTooLong;
    return std::nullopt;
}

QCoro::Task<> ConversationSender::send(Channel channel, QString text, AttachableFiles files, IsCurrent isCurrent,
                                       OnProgress onProgress)
{
    const QString body = trimText(text);
    if (body.isEmpty() && files.isEmpty())
        throw ShareSendException(kEmpty);
    if (const auto tooLong = bodyError(body))
        throw ShareSendException(*tooLong);
    if (!m_api || !m_outbox)
        throw ShareSendException(MessageOutbox::kInactive);
    // From here on the coroutine works with these copies and touches no member, and each copy
    // turns null when its object is destroyed during an await.
    const QPointer<RuvoApi> api = m_api;
    const QPointer<MessageOutbox> outbox = m_outbox;
    const IsCurrent current = [isCurrent] { return !isCurrent || isCurrent(); };

    PrivateController own;
    own.controller = std::make_unique<AttachmentDraftController>(
        *api, channel.id(), AttachmentDraftController::Chooser{}, QList<Attachment>{}, outbox->clock());
    AttachmentDraftController *controller = own.controller.get();
    const auto report = [controller, onProgress] {
        if (onProgress)
            onProgress(controller->uploadName(), controller->uploadProgress());
    };
    own.listener = controller->listen(controller, report);

    std::optional<QString> discard;
    if (!files.isEmpty()) {
        QCoro::Task<> adding = controller->addFiles(files, current);
        co_await std::move(adding);
        // The controller's last change (the run ended) may not have been heard yet.
        report();
        // The controller's own sentence wins. Fewer attachments than files without an error, say 2
        // of 3, counts as cancelled, so a message never goes out with a part of its files.
        if (controller->error())
            discard = *controller->error();
        else if (controller->attachments().size() < files.size())
            discard = kUploadCancelled;
    }
    if (!discard && !current())
        discard = kSendCancelled;
    const QList<Attachment> uploads = controller->attachments();
    if (discard) {
        deleteUploads(api, outbox, uploads);
        throw ShareSendException(*discard);
    }
    // The outbox may have been destroyed during the uploads, so it is tested again before use.
    if (!outbox) {
        deleteUploads(api, nullptr, uploads);
        throw ShareSendException(MessageOutbox::kInactive);
    }

    // The handlers only note what went wrong, so the clean-up after them is shared by all
    // failures. A known type leaves its sentence; any other exception is kept whole and rethrown.
    std::exception_ptr failure;
    std::optional<QString> sentence;
    try {
        QCoro::Task<PendingMessage> queueing = outbox->enqueue(uploads, body, channel.id(), channel.label());
        co_await std::move(queueing);
        // Success leaves here, so the code after the try block runs only when queueing failed.
        co_return;
    } catch (const ApiException &e) {
        sentence = e.message();
    } catch (const StateError &e) {
        sentence = e.message();
    } catch (const ArgumentError &e) {
        sentence = e.message();
    } catch (const std::invalid_argument &e) {
        sentence = QString::fromUtf8(e.what());
    } catch (const std::out_of_range &e) {
        sentence = QString::fromUtf8(e.what());
    } catch (...) {
        failure = std::current_exception();
    }
    deleteUploads(api, outbox, uploads);
    if (sentence)
        throw ShareSendException(*sentence);
    std::rethrow_exception(failure);
}

} // namespace ruvo
