#include "server/reply_wait.h"

namespace ruvo {

QCoro::Task<bool> awaitReply(QPointer<QNetworkReply> reply, AbortSignal abort)
{
    const AbortSignal::Hook hook = abort.onAbort([reply] {
        if (reply && !reply->isFinished())
            reply->abort();
    });
    if (!reply)
        co_return false;
    if (reply->isFinished())
        co_return true;
    const bool finished = co_await awaitSignal(reply.data(), &QNetworkReply::finished);
    co_return finished;
}

} // namespace ruvo
