#pragma once
// The test workspace served from a thread of its own, as a remote server would be: what the
// benchmark measures on the UI thread is then the client's work alone.

#include "bench_figures.h"
#include "workspace/workspace_server.h"

#include <QObject>
#include <QThread>
#include <functional>

class ServedWorkspace {
public:
    // fill runs on the server's thread before it answers anything.
    explicit ServedWorkspace(const std::function<void(ruvo::testing::Workspace &)> &fill = {})
    {
        m_thread.start();
        m_context->moveToThread(&m_thread);
        run([&] {
            m_server = new ruvo::testing::WorkspaceServer;
            if (!m_server->listen())
                return;
            m_origin = m_server->origin();
            if (fill)
                fill(m_server->workspace());
        });
        require(!m_origin.isEmpty(), "the test workspace did not listen");
    }
    ~ServedWorkspace()
    {
        run([this] { delete m_server; });
        delete m_context;
        m_thread.quit();
        m_thread.wait();
    }
    ServedWorkspace(const ServedWorkspace &) = delete;
    ServedWorkspace &operator=(const ServedWorkspace &) = delete;

    const QString &origin() const { return m_origin; }

    // Runs f on the server's thread and waits for it.
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(m_context, std::move(f), Qt::BlockingQueuedConnection);
    }
    // The same, for work on the workspace itself (adding users, posting).
    template <typename F>
    void edit(F f)
    {
        run([this, &f] { f(m_server->workspace()); });
    }
    // A new session of that user.
    QString sessionOf(const QString &userId)
    {
        QString token;
        edit([&](ruvo::testing::Workspace &ws) { token = ws.createSession(userId); });
        return token;
    }

private:
    QThread m_thread;
    QObject *m_context = new QObject;
    ruvo::testing::WorkspaceServer *m_server = nullptr;
    QString m_origin;
};
