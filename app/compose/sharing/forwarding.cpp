/*
 * Builds the body and the request for forwarding a message, and fetches its files. The request's
 * closures share one ForwardDownloads, so bytes fetched in one attempt are found again in the
 * next. The size limit is applied twice: forwardTooLarge adds up the recorded sizes without a
 * download, and prepare counts the bytes that really arrived.
 */
#include "compose/sharing/forwarding.h"

#include "base/api_exception.h"
#include "base/text_trim.h"
#include "server/api.h"
#include "server/attachment_api.h"

#include <memory>

namespace ruvo {

QString forwardBody(const Message &message, const QString &comment, const QString &authorName)
{
    // Comment " hi ", author "Ann" and text "Lunch?" give "hi", an empty line, "Forwarded from
    // Ann", then "Lunch?". Without a comment the body starts at "Forwarded from".
    QStringList parts;
    const QString note = trimText(comment);
    if (!note.isEmpty())
        parts.append(note);
    QString forwarded = QStringLiteral("Forwarded from ") + authorName;
    const QString text = trimText(message.body());
    if (!text.isEmpty())
        forwarded += QLatin1Char('\n') + text;
    parts.append(forwarded);
    return parts.join(QStringLiteral("\n\n"));
}

bool forwardTooLarge(const Message &message)
{
    // A negative recorded size counts as 0, so it cannot hide the size of the others. A total of
    // exactly the limit still passes.
    qint64 total = 0;
    for (const Attachment &a : message.attachments()) {
        total += std::max<qint64>(0, a.size());
        if (total > kForwardMaxBytes)
            return true;
    }
    return false;
}

ForwardDownloads::ForwardDownloads(RuvoApi &api, QList<Attachment> attachments, qint64 limit)
    : m_api(&api), m_attachments(std::move(attachments)), m_limit(limit)
{}

QCoro::Task<AttachableFiles> ForwardDownloads::prepare(std::shared_ptr<ForwardDownloads> downloads,
                                                       std::function<void(const QString &)> status)
{
    // This reference stays valid across the awaits because the shared pointer parameter lives in
    // the coroutine's frame.
    ForwardDownloads &d = *downloads;
    AttachableFiles files;
    qint64 total = 0;
    const qsizetype n = d.m_attachments.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Attachment attachment = d.m_attachments[i];
        // One arg() call: a name holding "%1" is text, not a place for the count.
        if (status)
            status(n == 1 ? QStringLiteral("Downloading %1…").arg(attachment.name())
                          : QStringLiteral("Downloading %1 (%2 of %3)…")
                                .arg(attachment.name(), QString::number(i + 1), QString::number(n)));
        QByteArray bytes;
        if (const auto found = d.m_cache.constFind(attachment.id()); found != d.m_cache.constEnd()) {
            bytes = *found;
        } else {
            // Tested before each download, as the api may go away during the previous one. Files
            // already cached need no api.
            if (!d.m_api)
                throw ApiException(0, attachment_texts::kDownloadUnreachable);
            QCoro::Task<QByteArray> downloading = attachmentBytes(*d.m_api, attachment);
            bytes = co_await std::move(downloading);
            d.m_cache.insert(attachment.id(), bytes);
        }
        // Cached files count too, so a retry reaches the same total as a first run.
        total += bytes.size();
        if (total > d.m_limit) {
            // Lets go of the bytes held so far; a later attempt downloads from the first file
            // again.
            d.m_cache.clear();
            throw ApiException(413, kForwardTooLarge);
        }
        files.append(std::make_shared<BytesAttachableFile>(attachment.name(), bytes));
    }
    co_return files;
}

SendToRequest forwardRequest(RuvoApi &api, const Message &message)
{
    const QString author = api.nameOf(message.username());
    SendToRequest request;
    request.title = QStringLiteral("Forward message");
    request.actionLabel = QStringLiteral("Forward");
    request.caption = QStringLiteral("From ") + author;
    request.text = message.body();
    for (const Attachment &a : message.attachments())
        request.files.append(SendToFile{.name = a.name(), .size = a.size(), .isImage = a.isImage()});
    // Owned by the closure below, so the cache lasts as long as some copy of the request does.
    auto downloads = std::make_shared<ForwardDownloads>(api, message.attachments());
    request.prepareFiles = [downloads](std::function<void(const QString &)> status) {
        return ForwardDownloads::prepare(downloads, std::move(status));
    };
    request.composeBody = [message, author](const QString &comment) { return forwardBody(message, comment, author); };
    return request;
}

} // namespace ruvo
