#pragma once
// Files dropped on a conversation row: checked before the send-to sheet opens (at most 5, each of
// 1 byte to 100 MB when its size is known), then described as the sheet's request with that
// conversation as its only target.

#include "compose/sharing/send_to.h"

namespace ruvo {

inline const QString kDropTooManyFiles = QStringLiteral("You can share up to 5 files per message.");

struct DroppedFilesCheck {
    // The sentence that stops the drop, or nullopt.
    std::optional<QString> refusal;
    // Each file's size, when known.
    QList<std::optional<qint64>> sizes;
};

// Reads the sizes (the immediate answer, else the asked one) and refuses more than 5 files or a
// known size of 0 bytes or over 100 MB.
QCoro::Task<DroppedFilesCheck> checkDroppedFiles(AttachableFiles files);
// "Send to <label>", action "Send", the files as they are, the comment trimmed as the body.
SendToRequest droppedFilesRequest(const Channel &channel, const AttachableFiles &files,
                                  const QList<std::optional<qint64>> &sizes);

} // namespace ruvo
