#pragma once
// Waiting for a network reply that an abort switch can end, and reading its body within a limit.

#include "base/async.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace ruvo {

// The reply of one exchange, released with deleteLater (the coroutine resumes inside the reply's
// own finished signal); a reply its manager already deleted is left alone.
class ReplyHolder {
public:
    explicit ReplyHolder(QNetworkReply *reply) : m_reply(reply) {}
    ~ReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    ReplyHolder(const ReplyHolder &) = delete;
    ReplyHolder &operator=(const ReplyHolder &) = delete;
    QNetworkReply *get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

// Waits until the reply finished (true) or was deleted (false). Throwing the switch aborts the
// exchange itself, so its connection closes.
QCoro::Task<bool> awaitReply(QPointer<QNetworkReply> reply, AbortSignal abort);

// A reply's body as it arrived. tooLarge: it passed its limit and was dropped.
struct BoundedBody {
    QByteArray data;
    bool tooLarge = false;
};

// Collects the reply's body while it arrives, up to a limit that may depend on the status. A body
// that passes the limit, or announces a length past it, is dropped and the exchange aborted (on
// the next turn: the reader runs inside the reply's own signals), so it is never buffered whole.
std::shared_ptr<BoundedBody> readBounded(QNetworkReply *reply, std::function<qint64(int status)> limitFor);

} // namespace ruvo
