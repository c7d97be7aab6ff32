#pragma once
// Saving an attachment where the person chooses: the system's save dialog titled "Save from Ruvo",
// with a name made safe for a file system suggested, and the bytes written there whole.

#include "server/attachment.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ruvo {

inline const QString kSaveDialogTitle = QStringLiteral("Save from Ruvo");

class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    // The place picked, or nullopt when the person cancelled. Any file type.
    virtual QCoro::Task<std::optional<QString>> choosePlace(QString title, QString suggestedName) = 0;
};

// The name suggested to the save dialog: the attachment's name with separators, "..", reserved
// and control characters replaced.
QString attachmentSaveName(const Attachment &attachment);

// Asks for a place and writes bytes there (replacing what was there only once all are written).
// True when written, false when cancelled; throws SaveFileError when the file cannot be written.
struct SaveFileError {};
QCoro::Task<bool> saveAttachmentBytes(SaveFileDialog &dialog, Attachment attachment, QByteArray bytes);

} // namespace ruvo
