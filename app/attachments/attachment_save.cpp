#include "attachments/attachment_save.h"

#include "base/file_names.h"
#include "base/async.h"

#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace ruvo {

QString attachmentSaveName(const Attachment &attachment)
{
    return fileSystemSafeName(attachment.name(), QStringLiteral("file"));
}

QCoro::Task<bool> saveAttachmentBytes(SaveFileDialog &dialog, Attachment attachment, QByteArray bytes)
{
    QCoro::Task<std::optional<QString>> choosing = dialog.choosePlace(kSaveDialogTitle, attachmentSaveName(attachment));
    const std::optional<QString> place = co_await std::move(choosing);
    if (!place || place->isEmpty())
        co_return false;
    // Up to 100 MiB written and synced: on a worker thread, so the window stays responsive.
    auto write = [path = *place, bytes = std::move(bytes)] {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    QCoro::Task<bool> writing = awaitFuture(QtConcurrent::run(std::move(write)));
    const bool written = co_await std::move(writing);
    if (!written)
        throw SaveFileError{};
    co_return true;
}

} // namespace ruvo
