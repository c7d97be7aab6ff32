#include "attachments/attachment_save.h"

#include "attachments/file_names.h"

#include <QSaveFile>

namespace ruvo {

QString attachmentSaveName(const Attachment &attachment) { return fileSystemSafeName(attachment.name(), QStringLiteral("file")); }

QCoro::Task<bool> saveAttachmentBytes(SaveFileDialog &dialog, Attachment attachment, QByteArray bytes)
{
    QCoro::Task<std::optional<QString>> choosing = dialog.choosePlace(kSaveDialogTitle, attachmentSaveName(attachment));
    const std::optional<QString> place = co_await std::move(choosing);
    if (!place || place->isEmpty())
        co_return false;
    QSaveFile file(*place);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SaveFileError{};
    co_return true;
}

} // namespace ruvo
