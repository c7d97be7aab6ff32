/*
 * Turns a reply's signals into an awaitable end and a size-limited body. The two work side by side
 * on one reply: refusing a body aborts it, which also ends the wait with true, so tooLarge must be
 * checked separately.
 */
#include "server/reply_wait.h"

#include <QNetworkRequest>
#include <QTimer>

namespace ruvo {

QCoro::Task<bool> awaitReply(QPointer<QNetworkReply> reply, AbortSignal abort)
{
    const AbortSignal::Hook hook = abort.onAbort([reply] {
        if (reply && !reply->isFinished())
            reply->abort();
    });
    if (!reply)
        co_return false;
    // finished is emitted once; waiting for it now would never resume.
    if (reply->isFinished())
        co_return true;
    auto awaitSignalTask = awaitSignal(reply.data(), &QNetworkReply::finished);
    const bool finished = co_await std::move(awaitSignalTask);
    co_return finished;
}

std::shared_ptr<BoundedBody> readBounded(QNetworkReply *reply, std::function<qint64(int status)> limitFor)
{
    auto body = std::make_shared<BoundedBody>();
    QPointer<QNetworkReply> guarded(reply);
    const auto status = [guarded] { return guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    const auto refuse = [guarded, body] {
        // Set before the deferred abort, so chunks arriving in between are ignored.
        body->tooLarge = true;
        body->data.clear();
        QTimer::singleShot(0, guarded, [guarded] {
            if (guarded && !guarded->isFinished())
                guarded->abort();
        });
    };
    const auto readChunk = [guarded, body, limitFor, status, refuse] {
        // An aborted reply is closed yet still emits finished, which lands here.
        if (!guarded || body->tooLarge || !guarded->isOpen())
            return;
        const QByteArray chunk = guarded->read(qMax<qint64>(guarded->bytesAvailable(), 0));
        // With a limit of 100 and 90 bytes held, 10 more fit but 11 refuse the whole body.
        if (body->data.size() + chunk.size() > limitFor(status())) {
            refuse();
            return;
        }
        body->data += chunk;
    };
    const auto checkLength = [guarded, body, limitFor, status, refuse] {
        if (!guarded || body->tooLarge)
            return;
        bool known = false;
        const qint64 declared = guarded->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // Without a declared length, only readChunk enforces the limit.
        if (known && declared > limitFor(status()))
            refuse();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkLength);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, readChunk);
    QObject::connect(reply, &QNetworkReply::finished, reply, readChunk);
    return body;
}

} // namespace ruvo
