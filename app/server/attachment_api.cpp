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
        if (m_done)
            return std::nullopt;
        m_done = true;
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
    {
    }
    std::optional<QByteArray> next() override
    {
        std::optional<QByteArray> chunk;
        try {
            chunk = m_inner->next();
        } catch (...) {
            cancel();
            throw;
        }
        if (!chunk) {
            if (m_count != m_length) {
                cancel();
                throw ApiException(400, kChangedWhileUploading);
            }
            return std::nullopt;
        }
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

// What the request body and the answer reader found, kept apart from the reply so it outlives it.
struct Exchange {
    std::exception_ptr bodyError; // the source failed: the upload fails with that error
    bool tooLarge = false;
    QByteArray answer;
};

// The multipart body as one sequential device: head, the source's chunks, tail. It pulls the next
// chunk only when the previous one was read, so at most one chunk is held here.
class MultipartBody : public QIODevice {
public:
    MultipartBody(QByteArray head, std::unique_ptr<BoundedSource> source, QByteArray tail, qint64 total,
                  std::shared_ptr<Exchange> exchange)
        : m_source(std::move(source)), m_tail(std::move(tail)), m_total(total), m_exchange(std::move(exchange))
    {
        m_buffer = std::move(head);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~MultipartBody() override
    {
        if (m_stage != Stage::done)
            m_source->cancel();
    }

    // Ends the exchange when the source fails (queued: the reader is inside its own read).
    std::function<void()> onFailed;

    bool isSequential() const override { return true; }
    // A body already handed out cannot be sent again (a silent resend fails instead).
    bool seek(qint64) override { return false; }
    qint64 size() const override { return m_total; }
    qint64 bytesAvailable() const override
    {
        const_cast<MultipartBody *>(this)->fill();
        return (m_buffer.size() - m_pos) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_stage == Stage::done && m_pos >= m_buffer.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        fill();
        // Nothing more after a failure; the exchange is being ended by onFailed.
        if (m_exchange->bodyError)
            return 0;
        const qint64 left = m_buffer.size() - m_pos;
        if (left <= 0)
            return m_stage == Stage::done ? -1 : 0;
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
        while (m_pos >= m_buffer.size() && m_stage != Stage::done && !m_exchange->bodyError) {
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
                m_exchange->bodyError = std::current_exception();
                if (onFailed)
                    onFailed();
            }
        }
    }

    std::unique_ptr<BoundedSource> m_source;
    QByteArray m_tail;
    qint64 m_total;
    std::shared_ptr<Exchange> m_exchange;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    Stage m_stage = Stage::body;
};

// The session a call uses, read once when it starts.
struct CallBase {
    QString origin;
    std::optional<QString> token;
    std::optional<QString> account;
    Timers *timers = nullptr;
};

CallBase baseOf(RuvoApi &api)
{
    return CallBase{api.origin(), api.token(), api.meId(), &api.timers()};
}

// One id as one path segment; an empty id, "." or ".." is refused before anything is sent.
QString idSegment(const QString &id)
{
    const auto encoded = pathSegment(id);
    if (!encoded)
        throw ApiException(400, kRequestFailed);
    return *encoded;
}

// No redirect is followed: each would carry the session to wherever it points.
QNetworkRequest requestFor(const CallBase &base, const QString &pathAndQuery)
{
    QNetworkRequest request(QUrl(base.origin + pathAndQuery, QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (base.token)
        request.setRawHeader("Authorization", "Bearer " + base.token->toUtf8());
    if (base.account)
        request.setRawHeader("X-Ruvo-Account", base.account->toUtf8());
    return request;
}

// The call's own client, closed when the call ends (later: the call may end inside its signals).
class ClientHolder {
public:
    ClientHolder() : m_nam(new QNetworkAccessManager) { m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }
    ~ClientHolder()
    {
        if (m_nam)
            m_nam->deleteLater();
    }
    ClientHolder(const ClientHolder &) = delete;
    ClientHolder &operator=(const ClientHolder &) = delete;
    QNetworkAccessManager *get() const { return m_nam; }

private:
    QPointer<QNetworkAccessManager> m_nam;
};

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Collects the answer as it arrives; the limit may depend on the status. Passing the limit ends
// the exchange at once.
void readBounded(QNetworkReply *reply, const std::shared_ptr<Exchange> &ex, std::function<qint64(int)> limitFor)
{
    QPointer<QNetworkReply> guarded(reply);
    auto readChunk = [guarded, ex, limitFor] {
        if (!guarded || ex->tooLarge || !guarded->isOpen())
            return;
        const QByteArray chunk = guarded->read(qMax<qint64>(guarded->bytesAvailable(), 0));
        if (ex->answer.size() + chunk.size() > limitFor(statusOf(guarded))) {
            ex->tooLarge = true;
            ex->answer.clear();
            QTimer::singleShot(0, guarded, [guarded] {
                if (guarded && !guarded->isFinished())
                    guarded->abort();
            });
            return;
        }
        ex->answer += chunk;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, readChunk);
    QObject::connect(reply, &QNetworkReply::finished, reply, readChunk);
}

enum class Ended { answered, timedOut, failed, tls };

// Waits for the whole answer within the limit; the limit aborts the reply itself.
QCoro::Task<Ended> finish(Timers &timers, Millis limit, QNetworkReply *reply)
{
    const AbortSignal abort;
    QCoro::Task<bool> waiting = awaitReply(reply, abort);
    QCoro::Task<std::optional<bool>> bounded = withTimeout<bool>(timers, limit, abort, std::move(waiting));
    const std::optional<bool> finished = co_await std::move(bounded);
    if (!finished)
        co_return Ended::timedOut;
    if (!*finished)
        co_return Ended::failed;
    const auto e = reply->error();
    if (e == QNetworkReply::SslHandshakeFailedError)
        co_return Ended::tls;
    if (e != QNetworkReply::NoError && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return Ended::failed;
    if ((e > 0 && e < 100) || (e >= 101 && e < 200) || e == QNetworkReply::ProtocolFailure)
        co_return Ended::failed;
    co_return Ended::answered;
}

QByteArray newBoundary()
{
    QByteArray b = "ruvo-";
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return b;
}

} // namespace

ChunkSourcePtr bytesChunkSource(QByteArray bytes)
{
    return std::make_unique<BytesSource>(std::move(bytes));
}

QByteArray multipartFileName(const QString &name)
{
    QByteArray out;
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
        throw ApiException(status, kNotCompleted);
    }
    if (status < 400)
        return object;
    QString message = kRequestFailed;
    if (const json::Value *error = json::find(object, "error"); error && error->is_string())
        message = json::str(error->get_string());
    throw ApiException(status, message);
}

QCoro::Task<Attachment> uploadAttachment(RuvoApi &api, QString channelId, QString name, QByteArray bytes)
{
    const qint64 length = bytes.size();
    QCoro::Task<Attachment> uploading =
        uploadAttachmentStream(api, std::move(channelId), std::move(name), bytesChunkSource(std::move(bytes)), length);
    co_return co_await std::move(uploading);
}

QCoro::Task<Attachment> uploadAttachmentStream(RuvoApi &api, QString channelId, QString name, ChunkSourcePtr source,
                                               qint64 length, UploadProgress onProgress)
{
    if (length < 1 || length > kAttachmentMaxBytes) {
        if (source)
            source->cancel();
        throw ApiException(400, kBadLength);
    }
    const CallBase base = baseOf(api);
    const QString path = QStringLiteral("/api/channels/") + idSegment(channelId) + QStringLiteral("/attachments");

    const QByteArray boundary = newBoundary();
    const QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
        + multipartFileName(name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const qint64 total = head.size() + length + tail.size();

    QNetworkRequest request = requestFor(base, path);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.setHeader(QNetworkRequest::ContentLengthHeader, total);
    // Streams the body as it is read instead of collecting it first.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    auto ex = std::make_shared<Exchange>();
    auto *body = new MultipartBody(head, std::make_unique<BoundedSource>(std::move(source), length, std::move(onProgress)),
                                   tail, total, ex);
    const ClientHolder client;
    QNetworkReply *reply = client.get()->post(request, body);
    body->setParent(reply);
    QPointer<QNetworkReply> guarded(reply);
    body->onFailed = [guarded] {
        QTimer::singleShot(0, guarded, [guarded] {
            if (guarded && !guarded->isFinished())
                guarded->abort();
        });
    };
    readBounded(reply, ex, [](int) { return kAttachmentAnswerMaxBytes; });

    QCoro::Task<Ended> finishing = finish(*base.timers, kAttachmentTransferTimeout, reply);
    const Ended ended = co_await std::move(finishing);
    if (ex->bodyError)
        std::rethrow_exception(ex->bodyError);
    if (ended == Ended::timedOut)
        throw ApiException(0, kUploadTooSlow);
    if (ex->tooLarge)
        throw ApiException(413, kNotCompleted);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw ApiException(0, kUploadUnreachable);
    const json::Object answer = attachmentResponse(statusOf(guarded), ex->answer);
    co_return Attachment::fromJson(answer);
}

QCoro::Task<QByteArray> attachmentBytes(RuvoApi &api, Attachment attachment, bool inlineForm)
{
    const CallBase base = baseOf(api);
    QString path = QStringLiteral("/api/attachments/") + idSegment(attachment.id());
    if (inlineForm)
        path += QStringLiteral("?inline=1");
    const ClientHolder client;
    QNetworkReply *reply = client.get()->get(requestFor(base, path));
    QPointer<QNetworkReply> guarded(reply);
    auto ex = std::make_shared<Exchange>();
    readBounded(reply, ex, [](int status) { return status < 400 ? kAttachmentMaxBytes : kAttachmentAnswerMaxBytes; });

    QCoro::Task<Ended> finishing = finish(*base.timers, kAttachmentTransferTimeout, reply);
    const Ended ended = co_await std::move(finishing);
    if (ended == Ended::timedOut)
        throw ApiException(0, kDownloadTooSlow);
    // Past 100 MiB the file is too large; an error body past 64 KiB is no answer we can read.
    if (ex->tooLarge)
        throw ApiException(413, guarded && statusOf(guarded) >= 400 ? kNotCompleted : kTooLarge);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw ApiException(0, kDownloadUnreachable);
    const int status = statusOf(guarded);
    if (status >= 400)
        attachmentResponse(status, ex->answer); // always throws for such a status
    if (status != 200)
        throw ApiException(status, kNotAvailable);
    co_return ex->answer;
}

QCoro::Task<> deleteUnusedAttachment(RuvoApi &api, QString attachmentId)
{
    const CallBase base = baseOf(api);
    const QString path = QStringLiteral("/api/attachments/") + idSegment(attachmentId);
    const ClientHolder client;
    QNetworkReply *reply = client.get()->deleteResource(requestFor(base, path));
    QPointer<QNetworkReply> guarded(reply);
    auto ex = std::make_shared<Exchange>();
    readBounded(reply, ex, [](int) { return kAttachmentAnswerMaxBytes; });

    QCoro::Task<Ended> finishing = finish(*base.timers, kAttachmentDeleteTimeout, reply);
    const Ended ended = co_await std::move(finishing);
    if (ended == Ended::timedOut)
        throw RuvoError(QStringLiteral("The file request took too long."));
    if (ex->tooLarge)
        throw ApiException(413, kNotCompleted);
    if (ended == Ended::tls)
        throw TlsError(guarded ? guarded->errorString() : QString());
    if (ended == Ended::failed || !guarded)
        throw RuvoError(QStringLiteral("The file request did not reach your workspace."));
    const int status = statusOf(guarded);
    if (status < 400 || status == 404)
        co_return;
    attachmentResponse(status, ex->answer);
}

} // namespace ruvo
