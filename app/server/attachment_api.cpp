/*
 * Uploads a file as a multipart form, downloads an attachment and deletes one, each as a coroutine
 * on the session's file connections. Upload bytes are pulled, not pushed: the network reply reads
 * MultipartBody, which asks BoundedSource, which asks the caller's ChunkSource and checks the
 * running count. A source error cannot travel back through the reply, so it is parked in a shared
 * BodyState and rethrown once the wait is over. The calls wait in finish and then test the
 * outcomes in a fixed order, the most telling cause first. Whatever they need from the api is
 * taken before the wait, because the api may be gone after it.
 */
#include "server/attachment_api.h"

#include "base/async.h"
#include "base/url_encoding.h"
#include "server/api.h"
#include "server/reply_wait.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace ruvo {

using namespace attachment_texts;

namespace {

class BytesSource : public ChunkSource {
public:
    explicit BytesSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    std::optional<QByteArray> next() override
    {
        // A flag marks the end, not emptiness: an empty array is still passed on once as an empty
        // chunk, and only the next call gives nullopt.
        if (m_done)
            return std::nullopt;
        m_done = true;
        // Moving the bytes out leaves the sender as the holder of the content, so no second
        // reference stays here while it is sent.
        return std::exchange(m_bytes, {});
    }
    void cancel() override { m_bytes.clear(); }

private:
    QByteArray m_bytes;
    bool m_done = false;
};

// Passes the given source on while it keeps to the announced length and the 100 MiB cap, and
// reports progress after each chunk it passed.
class BoundedSource : public ChunkSource {
public:
    BoundedSource(ChunkSourcePtr inner, qint64 length, UploadProgress progress)
        : m_inner(std::move(inner)), m_length(length), m_progress(std::move(progress))
    {}
    std::optional<QByteArray> next() override
    {
        std::optional<QByteArray> chunk;
        try {
            chunk = m_inner->next();
        } catch (...) {
            // The source is told to stop before its own error goes on unchanged.
            cancel();
            throw;
        }
        if (!chunk) {
            // The request has already announced m_length bytes, so a source that ends after 8 of
            // 10 cannot be completed and fails with 400.
            if (m_count != m_length) {
                cancel();
                throw ApiException(400, kChangedWhileUploading);
            }
            return std::nullopt;
        }
        // Checked before the chunk is counted or passed on, so no byte beyond the announced length
        // reaches the request. With m_length 10 and m_count 8, a chunk of 3 makes 11 and is
        // refused, while a chunk of 2 passes.
        if (m_count + chunk->size() > m_length || m_count + chunk->size() > kAttachmentMaxBytes) {
            cancel();
            throw ApiException(413, kChangedSize);
        }
        m_count += chunk->size();
        if (m_progress)
            m_progress(m_count, m_length);
        return chunk;
    }
    void cancel() override
    {
        // After a failure in next, the destructor of MultipartBody cancels once more; the flag
        // lets the inner source hear it a single time.
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_inner->cancel();
    }

private:
    ChunkSourcePtr m_inner;
    qint64 m_length;
    UploadProgress m_progress;
    qint64 m_count = 0;
    bool m_cancelled = false;
};

// What the request body met: a source that failed ends the upload with its error.
struct BodyState {
    // Held by both the body and the upload coroutine, so the error can still be read when the
    // reply has taken the body down with it.
    std::exception_ptr error;
};

// The multipart body as one sequential device: head, the source's chunks, tail. It pulls the next
// chunk only when the previous one was read, so at most one chunk is held here.
class MultipartBody : public QIODevice {
public:
    MultipartBody(QByteArray head, std::unique_ptr<BoundedSource> source, QByteArray tail, qint64 total,
                  std::shared_ptr<BodyState> state)
        : m_source(std::move(source)), m_tail(std::move(tail)), m_total(total), m_state(std::move(state))
    {
        // The head counts as the first unread chunk, so the source is not asked for anything until
        // the head has been read.
        m_buffer = std::move(head);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~MultipartBody() override
    {
        // Stage::done is reached only after the source reported its end. A body destroyed earlier,
        // by a time-out, an abort or a failure, therefore tells the source to stop.
        if (m_stage != Stage::done)
            m_source->cancel();
    }

    // Ends the exchange when the source fails (queued: the reader is inside its own read).
    std::function<void()> onFailed;

    bool isSequential() const override { return true; }
    // A body already handed out cannot be sent again (a silent resend fails instead).
    bool seek(qint64) override { return false; }
    // The full length of head, content and tail, the same number that the Content-Length header
    // carries.
    qint64 size() const override { return m_total; }
    qint64 bytesAvailable() const override
    {
        // Asking for the available bytes may pull a chunk from the source, hence the cast in a
        // const method. Without it the answer between two chunks would be 0 although more is to
        // come.
        const_cast<MultipartBody *>(this)->fill();
        return (m_buffer.size() - m_pos) + QIODevice::bytesAvailable();
    }
    // The stage turns to done when the tail is loaded, not when it is read, so the position has to
    // be checked too.
    bool atEnd() const override { return m_stage == Stage::done && m_pos >= m_buffer.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        fill();
        // Nothing more after a failure; the exchange is being ended by onFailed.
        if (m_state->error)
            return 0;
        const qint64 left = m_buffer.size() - m_pos;
        // For a QIODevice -1 means the end and 0 means nothing at the moment; mixing them up would
        // cut the body short or leave the reader waiting.
        if (left <= 0)
            return m_stage == Stage::done ? -1 : 0;
        // A chunk larger than the reader's buffer is given out in pieces: 10,000 bytes read 4,096
        // at a time come as 4,096, 4,096 and 1,808, and only then is the next chunk pulled.
        const qint64 n = qMin(left, maxSize);
        memcpy(data, m_buffer.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Stage { body, tail, done };

    void fill()
    {
        // A loop, because one step may yield no bytes: an empty chunk leads to the next one, and
        // the source's end only switches to the tail, which the following turn loads. An error
        // stops it for good, so a failed source is not asked again.
        while (m_pos >= m_buffer.size() && m_stage != Stage::done && !m_state->error) {
            m_buffer.clear();
            m_pos = 0;
            if (m_stage == Stage::tail) {
                m_buffer = m_tail;
                m_stage = Stage::done;
                continue;
            }
            try {
                std::optional<QByteArray> chunk = m_source->next();
                if (chunk)
                    m_buffer = std::move(*chunk);
                else
                    m_stage = Stage::tail;
            } catch (...) {
                // Qt calls this from inside its own read, and exceptions must not pass through
                // Qt's code. The error is kept here for uploadAttachmentStream to rethrow.
                m_state->error = std::current_exception();
                if (onFailed)
                    onFailed();
            }
        }
    }

    std::unique_ptr<BoundedSource> m_source;
    QByteArray m_tail;
    qint64 m_total;
    std::shared_ptr<BodyState> m_state;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    Stage m_stage = Stage::body;
};

// One id as one path segment; an empty id, "." or ".." is refused before anything is sent.
QString idSegment(const QString &id)
{
    const auto encoded = pathSegment(id);
    if (!encoded)
        throw ApiException(400, kRequestFailed);
    return *encoded;
}

// Gives 0 when the reply carries no HTTP status.
int statusOf(const QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// An HTTP error such as 404 or 500 is still "answered"; the callers judge the status themselves.
enum class Ended { answered, timedOut, failed, tls };

// Waits for the whole answer within the limit; the limit and the caller's abort end the reply
// itself (the abort then throws AbortedError).
QCoro::Task<Ended> finish(Timers &timers, Millis limit, QNetworkReply *reply, AbortSignal abort)
{
    QCoro::Task<bool> waiting = awaitReply(reply, abort);
    QCoro::Task<std::optional<bool>> bounded = withTimeout<bool>(timers, limit, abort, std::move(waiting));
    const std::optional<bool> finished = co_await std::move(bounded);
    // Two layers of result: an empty optional means the limit ran out, and false inside it means
    // that the wait ended without a usable reply.
    if (!finished)
        co_return Ended::timedOut;
    if (!*finished)
        co_return Ended::failed;
    const auto e = reply->error();
    // Tested ahead of the ranges below, since Qt numbers this error among the connection errors
    // that count as failed.
    if (e == QNetworkReply::SslHandshakeFailedError)
        co_return Ended::tls;
    if (e != QNetworkReply::NoError && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return Ended::failed;
    // A status may have arrived before the connection or proxy broke, which leaves the body
    // incomplete, so these errors count as failed even with a status. Qt's codes for HTTP error
    // statuses lie outside these ranges and fall through to answered.
    if ((e > 0 && e < 100) || (e >= 101 && e < 200) || e == QNetworkReply::ProtocolFailure)
        co_return Ended::failed;
    co_return Ended::answered;
}

QByteArray newBoundary()
{
    // Four 64-bit numbers give at most 64 hex digits, so with the prefix the boundary has at most
    // 69 characters, within the 70 that multipart allows. The content is not searched for it; the
    // randomness makes a match practically impossible.
    QByteArray b = "ruvo-";
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return b;
}

} // namespace

ChunkSourcePtr bytesChunkSource(QByteArray bytes) { return std::make_unique<BytesSource>(std::move(bytes)); }

QByteArray multipartFileName(const QString &name)
{
    QByteArray out;
    // Works on UTF-8 bytes: each byte of a multi-byte character is 0x80 or above, so these
    // comparisons cannot hit the middle of one. A line break would end the header early; a"b
    // becomes a\"b.
    for (const char c : name.toUtf8()) {
        if (c == '\r' || c == '\n')
            continue;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

json::Object attachmentResponse(int status, const QByteArray &body)
{
    json::Object object;
    try {
        object = json::parseObject(body);
    } catch (const json::ParseError &) {
        // Thrown for success statuses too: a 200 whose body is not a JSON object is no valid
        // answer.
        throw ApiException(status, kNotCompleted);
    }
    if (status < 400)
        return object;
    // Stays the message when the body has no "error" member or one that is not text.
    QString message = kRequestFailed;
    if (const json::Value *error = json::find(object, "error"); error && error->is_string())
        message = json::str(error->get_string());
    throw ApiException(status, message);
}

QCoro::Task<Attachment> uploadAttachment(RuvoApi &api, QString channelId, QString name, QByteArray bytes)
{
    // Taken before the bytes are moved: inside the call below, the order in which arguments are
    // evaluated is not fixed.
    const qint64 length = bytes.size();
    QCoro::Task<Attachment> uploading =
        uploadAttachmentStream(api, std::move(channelId), std::move(name), bytesChunkSource(std::move(bytes)), length);
    co_return co_await std::move(uploading);
}

QCoro::Task<Attachment> uploadAttachmentStream(RuvoApi &api, QString channelId, QString name, ChunkSourcePtr source,
                                               qint64 length, UploadProgress onProgress, AbortSignal abort)
{
    if (length < 1 || length > kAttachmentMaxBytes) {
        // No BoundedSource or MultipartBody owns the source yet, so nothing else would cancel it.
        if (source)
            source->cancel();
        throw ApiException(400, kBadLength);
    }
    const QString path = QStringLiteral("/api/channels/") + idSegment(channelId) + QStringLiteral("/attachments");
    // The api may be destroyed during the wait. The guarded pointer shows that afterwards, and the
    // timers are fetched now so that the api need not be touched for them.
    const QPointer<RuvoApi> session(&api);
    Timers &timers = api.timers();

    const QByteArray boundary = newBoundary();
    const QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
                            + multipartFileName(name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const qint64 total = head.size() + length + tail.size();

    RuvoApi::FileCall call = api.fileCall(path);
    call.request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // Qt needs this header for a sequential body that it does not buffer, as it cannot measure the
    // length itself.
    call.request.setHeader(QNetworkRequest::ContentLengthHeader, total);
    // Streams the body as it is read instead of collecting it first.
    call.request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    auto state = std::make_shared<BodyState>();
    auto *body = new MultipartBody(
        head, std::make_unique<BoundedSource>(std::move(source), length, std::move(onProgress)), tail, total, state);
    const ReplyHolder reply(api.fileConnections()->post(call.request, body));
    // The reply reads from the body until it ends, so it also owns it; both go together.
    body->setParent(reply.get());
    QPointer<QNetworkReply> guarded(reply.get());
    // The reply is the timer's context object, so the queued abort is dropped if the reply is
    // destroyed first.
    body->onFailed = [guarded] {
        QTimer::singleShot(0, guarded, [guarded] {
            if (guarded && !guarded->isFinished())
                guarded->abort();
        });
    };
    const std::shared_ptr<BoundedBody> answer = readBounded(guarded, [](int) { return kAttachmentAnswerMaxBytes; });

    QCoro::Task<Ended> finishing = finish(timers, kAttachmentTransferTimeout, guarded, abort);
    const Ended ended = co_await std::move(finishing);
    // Must come first: a failing source aborts the reply, which finish reports as failed, and the
    // user would be told to connect instead of what went wrong with the file.
    if (state->error)
        std::rethrow_exception(state->error);
    if (ended == Ended::timedOut)
        throw ApiException(0, kUploadTooSlow);
    // Ahead of the failed test, so that an answer over the limit keeps its own message even if the
    // reply also ended with an error.
    if (answer->tooLarge)
        throw ApiException(413, kNotCompleted);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw ApiException(0, kUploadUnreachable);
    const int status = statusOf(guarded);
    // Told before attachmentResponse can throw, so the session also learns of a 401.
    if (session)
        session->fileAnswered(status, call);
    const json::Object object = attachmentResponse(status, answer->data);
    co_return Attachment::fromJson(object);
}

QCoro::Task<QByteArray> attachmentBytes(RuvoApi &api, Attachment attachment, bool inlineForm, AbortSignal abort)
{
    QString path = QStringLiteral("/api/attachments/") + idSegment(attachment.id());
    if (inlineForm)
        path += QStringLiteral("?inline=1");
    const QPointer<RuvoApi> session(&api);
    Timers &timers = api.timers();
    const RuvoApi::FileCall call = api.fileCall(path);
    const ReplyHolder reply(api.fileConnections()->get(call.request));
    QPointer<QNetworkReply> guarded(reply.get());
    // The limit depends on the reply's status: a 200 may bring a whole file, while the body of a
    // 404 is held to the small answer limit.
    const std::shared_ptr<BoundedBody> answer =
        readBounded(guarded, [](int status) { return status < 400 ? kAttachmentMaxBytes : kAttachmentAnswerMaxBytes; });

    QCoro::Task<Ended> finishing = finish(timers, kAttachmentTransferTimeout, guarded, abort);
    const Ended ended = co_await std::move(finishing);
    if (ended == Ended::timedOut)
        throw ApiException(0, kDownloadTooSlow);
    // Past 100 MiB the file is too large; an error body past 64 KiB is no answer we can read.
    if (answer->tooLarge)
        throw ApiException(413, guarded && statusOf(guarded) >= 400 ? kNotCompleted : kTooLarge);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw ApiException(0, kDownloadUnreachable);
    const int status = statusOf(guarded);
    if (session)
        session->fileAnswered(status, call);
    if (status >= 400)
        attachmentResponse(status, answer->data); // always throws for such a status
    // Below 400 only a 200 carries the file. A 204, or a redirect such as 302, would otherwise
    // pass its body off as the content.
    if (status != 200)
        throw ApiException(status, kNotAvailable);
    // Moved out of the shared body, which avoids copying up to 100 MiB.
    co_return std::move(answer->data);
}

QCoro::Task<> deleteUnusedAttachment(RuvoApi &api, QString attachmentId)
{
    const QString path = QStringLiteral("/api/attachments/") + idSegment(attachmentId);
    const QPointer<RuvoApi> session(&api);
    Timers &timers = api.timers();
    const RuvoApi::FileCall call = api.fileCall(path);
    // The client's default for redirects: none is followed by these connections either.
    const ReplyHolder reply(api.fileConnections()->deleteResource(call.request));
    QPointer<QNetworkReply> guarded(reply.get());
    const std::shared_ptr<BoundedBody> answer = readBounded(guarded, [](int) { return kAttachmentAnswerMaxBytes; });

    // The empty signal means that no owner can abort the deletion; apart from the reply's own end,
    // only the short limit stops it.
    QCoro::Task<Ended> finishing = finish(timers, kAttachmentDeleteTimeout, guarded, AbortSignal());
    const Ended ended = co_await std::move(finishing);
    if (ended == Ended::timedOut)
        throw RuvoError(QStringLiteral("The file request took too long."));
    if (answer->tooLarge)
        throw ApiException(413, kNotCompleted);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw RuvoError(QStringLiteral("The file request did not reach your workspace."));
    const int status = statusOf(guarded);
    if (session)
        session->fileAnswered(status, call);
    // Success is decided by the status alone, so an empty body, as with a 204, is not parsed and
    // cannot fail.
    if (status < 400 || status == 404)
        co_return;
    // Only statuses of 400 and above other than 404 get here, so this call always throws.
    attachmentResponse(status, answer->data);
}

} // namespace ruvo
