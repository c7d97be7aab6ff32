/*
 * Measures dropped files one by one, stopping at the first refusal, and turns a list of files into
 * a request for the send-to sheet. The sizes found by the check are matched to the files by
 * position, so both calls need the same files in the same order.
 */
#include "compose/sharing/dropped_files.h"

#include "base/text_trim.h"
#include "server/attachment.h"

namespace ruvo {

namespace {
// Wraps a list that is already complete in a task, the form prepareFiles has to return.
QCoro::Task<AttachableFiles> asTheyAre(AttachableFiles files) { co_return files; }
} // namespace

QCoro::Task<DroppedFilesCheck> checkDroppedFiles(AttachableFiles files)
{
    DroppedFilesCheck check;
    if (files.size() > 5) {
        check.refusal = kDropTooManyFiles;
        co_return check;
    }
    for (const AttachableFilePtr &file : files) {
        std::optional<qint64> size = file->lengthSync();
        if (!size) {
            QCoro::Task<std::optional<qint64>> measuring = file->length();
            size = co_await std::move(measuring);
        }
        // An unknown size is no reason to refuse; it is appended as nullopt, which keeps the sizes
        // in step with the files.
        if (size && (*size < 1 || *size > kAttachmentMaxBytes)) {
            check.refusal = file->name() + QStringLiteral(": choose a file between 1 byte and 100 MB.");
            co_return check;
        }
        check.sizes.append(size);
    }
    co_return check;
}

SendToRequest droppedFilesRequest(const Channel &channel, const AttachableFiles &files,
                                  const QList<std::optional<qint64>> &sizes)
{
    SendToRequest request;
    request.title = QStringLiteral("Send to ") + conversationLabel(channel);
    request.actionLabel = QStringLiteral("Send");
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The reader below captures this shared pointer, so the file lives as long as the request
        // can read it.
        const AttachableFilePtr file = files[i];
        SendToFile shown{.name = file->name(),
                         .size = i < sizes.size() ? sizes[i] : std::nullopt,
                         .isImage = isImageFileName(file->name())};
        shown.readBytes = [file] { return file->readAsBytes(); };
        request.files.append(shown);
    }
    request.target = channel;
    request.prepareFiles = [files](std::function<void(const QString &)>) { return asTheyAre(files); };
    request.composeBody = [](const QString &comment) { return trimText(comment); };
    return request;
}

} // namespace ruvo
