#pragma once
// The three file calls of a workspace session: upload (streamed, never holding the whole file),
// download and delete. They go out on the session's file connections with its request builder,
// and a 401 reaches its session-rejected handling; they keep their own time limits and bound what
// they read. Every failure the user can see is an ApiException whose message is shown unchanged.

#include "base/api_exception.h"
#include "base/async.h"
#include "base/clock.h"
#include "base/json.h"
#include "server/attachment.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

// A file's content as a sequence of chunks, pulled one at a time while the request body is sent.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The next chunk, or nullopt at the end. May throw (a read error, a run that was cancelled);
    // the error then ends the upload unchanged.
    virtual std::optional<QByteArray> next() = 0;
    // The reader stops early and asks for nothing more.
    virtual void cancel() {}
};
using ChunkSourcePtr = std::unique_ptr<ChunkSource>;

// Bytes already in memory, as one chunk.
ChunkSourcePtr bytesChunkSource(QByteArray bytes);

// (bytes sent so far, announced length)
using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

inline constexpr Millis kAttachmentTransferTimeout{660'000};
inline constexpr Millis kAttachmentDeleteTimeout{15'000};
inline constexpr qint64 kAttachmentAnswerMaxBytes = 65'536;

namespace attachment_texts {
inline const QString kBadLength = QStringLiteral("Choose a file between 1 byte and 100 MB.");
inline const QString kChangedSize = QStringLiteral("This file changed size or is larger than the 100 MB limit.");
inline const QString kChangedWhileUploading = QStringLiteral("This file changed while uploading. Choose it again.");
inline const QString kUploadTooSlow = QStringLiteral("Upload took too long. Your message is still here. Try again.");
inline const QString kUploadUnreachable = QStringLiteral("Connect to your workspace to attach a file.");
inline const QString kDownloadTooSlow = QStringLiteral("This download took too long. Please try again.");
inline const QString kDownloadUnreachable = QStringLiteral("Connect to your workspace to download this file.");
inline const QString kNotAvailable = QStringLiteral("This file is not available.");
inline const QString kRequestFailed = QStringLiteral("File request failed.");
inline const QString kNotCompleted = QStringLiteral("Your workspace could not complete the file request.");
inline const QString kTooLarge = QStringLiteral("This file is larger than the 100 MB limit.");
} // namespace attachment_texts

// The calls read the session (origin, token, signed-in account) and the timers from api when they
// start; api need not outlive them (its end ends the transfer). The caller's timers must.
// Throwing `abort` (the owner went) ends the transfer itself; the call then throws AbortedError.

// Uploads bytes held in memory: exactly the streamed upload with one chunk and no progress.
QCoro::Task<Attachment> uploadAttachment(RuvoApi &api, QString channelId, QString name, QByteArray bytes);
// Uploads `length` bytes read from source as the one "file" part of a multipart form. The length
// must be 1 byte to 100 MiB; the source must give exactly that many bytes. onProgress, when given,
// hears (sent, length) after each chunk passed on.
QCoro::Task<Attachment> uploadAttachmentStream(RuvoApi &api, QString channelId, QString name, ChunkSourcePtr source,
                                               qint64 length, UploadProgress onProgress = {},
                                               AbortSignal abort = AbortSignal());
// The content of an attachment; inlineForm asks for the form meant for showing in place.
QCoro::Task<QByteArray> attachmentBytes(RuvoApi &api, Attachment attachment, bool inlineForm = false,
                                        AbortSignal abort = AbortSignal());
// Deletes an uploaded file that will not be sent; 404 (already gone) counts as done. A time-out
// or a failure of the client passes out as it is: callers start it without waiting and ignore it.
QCoro::Task<> deleteUnusedAttachment(RuvoApi &api, QString attachmentId);

// The body of an answer as a JSON object, or the ApiException it stands for.
json::Object attachmentResponse(int status, const QByteArray &body);

// The value of a Content-Disposition file name: quotes and backslashes escaped, CR and LF removed.
QByteArray multipartFileName(const QString &name);

} // namespace ruvo
