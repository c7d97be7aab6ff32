#pragma once
// Which attachments the system may open directly, and opening one: the bytes are written once
// into a folder of their own below the private temporary folder and handed to the default
// program by file URL. A copy is reused only when we wrote it for this account and attachment
// and its content is still what we wrote.

#include "server/attachment.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace ruvo {

namespace platform {
class UrlLauncher;
}

struct AttachmentOpenKind {
    QString extension;
    QString mimeType;
    friend bool operator==(const AttachmentOpenKind &, const AttachmentOpenKind &) = default;
};

// (lower-case extension, MIME type) in the table's order.
const QList<std::pair<QString, QString>> &attachmentOpenTable();

// The kind when the download name's extension is in the table, else nullopt.
std::optional<AttachmentOpenKind> attachmentOpenKind(const Attachment &attachment);

// Fetches the attachment's bytes (not the inline form).
using AttachmentLoader = std::function<QCoro::Task<QByteArray>()>;

// Where and for whom a file is opened.
struct OpenPlace {
    // The private base folder (platform::privateTempDir()); nullopt: none could be had safely.
    std::optional<QString> base;
    // Server origin and signed-in user id: one account's files never serve another's.
    QString origin;
    QString userId;
    // Hands the written file to a program; none: no program takes it.
    platform::UrlLauncher *launcher = nullptr;
};

// Thrown when the folder or the file cannot be written; the card shows its own sentence.
struct OpenFileError {};

// The path the attachment opens from: <base>/ruvo-open/<account>/<safe id>/<safe name>.
QString attachmentOpenPath(const OpenPlace &place, const Attachment &attachment, const AttachmentOpenKind &kind);

// True when a program took the file; false when the kind is not in the table or nothing took it.
// Loader failures pass out unchanged; a folder or file that cannot be written throws OpenFileError.
QCoro::Task<bool> openAttachment(Attachment attachment, AttachmentLoader loader, OpenPlace place);
QCoro::Task<bool> openAttachmentFile(Attachment attachment, AttachmentOpenKind kind, AttachmentLoader loader,
                                     OpenPlace place);

} // namespace ruvo
