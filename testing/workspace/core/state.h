#pragma once
// What the domains of the test workspace share: the clock, ids and time stamps, the realtime
// frames they send, and each other, found by type. A domain keeps its own records and routes.

#include "base/clock.h"
#include "base/json.h"

#include <QObject>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace ruvo::testing {

class ApiRouter;
class WorkspaceState;

// One area of the workspace (people, conversations, calls ...): its records, its operations and
// its HTTP routes. It finds the domains it uses through the state; those must be added before it.
class Domain : public QObject {
    Q_OBJECT
public:
    explicit Domain(WorkspaceState &state) : m_state(state) {}

    virtual void addRoutes(ApiRouter &router) = 0;

protected:
    WorkspaceState &m_state;
};

class WorkspaceState : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceState(Clock &clock, QObject *parent = nullptr);
    ~WorkspaceState() override;

    Clock &clock() const { return *m_clock; }
    qint64 now() const { return m_clock->nowUs(); }
    // Now, but strictly after the previous stamp, so records made in one microsecond keep their order.
    qint64 stamp();
    // An id unique in the workspace: the prefix and one counter shared by every domain.
    QString newId(const QString &prefix);

    // Frames for the sockets of one account, the subscribers of one conversation, or everyone.
    void toAccount(const QString &userId, const json::Object &frame);
    void toChannel(const QString &channelId, const json::Object &frame);
    void toAll(const json::Object &frame);

    void add(std::unique_ptr<Domain> domain);
    template <class T>
    T &get() const
    {
        for (const auto &d : m_domains) {
            if (auto *t = dynamic_cast<T *>(d.get()))
                return *t;
        }
        throw std::logic_error(std::string("workspace domain missing or added too late: ") + typeid(T).name());
    }

signals:
    void accountFrame(const QString &userId, const QByteArray &frame);
    void channelFrame(const QString &channelId, const QByteArray &frame);
    void broadcastFrame(const QByteArray &frame);

private:
    Clock *m_clock;
    qint64 m_nextId = 1;
    qint64 m_lastStampUs = 0;
    std::vector<std::unique_ptr<Domain>> m_domains;
};

} // namespace ruvo::testing
