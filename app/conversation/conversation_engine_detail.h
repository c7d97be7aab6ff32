#pragma once
// What the parts of the conversation engine share: a read's change log and the access test.

#include "base/api_exception.h"
#include "conversation/conversation_engine.h"
#include "server/ruvo_ws_io.h"

#include <QPointer>
#include <exception>

namespace ruvo {

namespace conversation_detail {

// The answer means the conversation is gone for this account (or was never reachable): a call or
// a socket handshake the server refused.
inline bool isAccessFailure(std::exception_ptr error)
{
    const auto refused = [](int s) { return s == 401 || s == 403 || s == 404 || s == 409; };
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return refused(e.status());
    } catch (const SocketError &e) {
        return refused(e.httpStatus());
    } catch (...) {
        return false;
    }
}

} // namespace conversation_detail

// A change log registered while its read is in flight; closing it (destruction) unregisters it.
class ConversationEngine::ReadHandle {
public:
    ReadHandle(ConversationEngine *engine, HistoryLogPtr log) : m_engine(engine), m_log(std::move(log)) {}
    ReadHandle(ReadHandle &&o) noexcept : m_engine(std::move(o.m_engine)), m_log(std::move(o.m_log))
    {
        o.m_engine = nullptr;
    }
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    ~ReadHandle() { close(); }
    void close()
    {
        if (m_engine && m_log)
            m_engine->m_readers.removeOne(m_log);
        m_engine = nullptr;
    }
    const QList<HistoryChange> &changes() const { return m_log->changes; }

private:
    QPointer<ConversationEngine> m_engine;
    HistoryLogPtr m_log;
};

} // namespace ruvo
