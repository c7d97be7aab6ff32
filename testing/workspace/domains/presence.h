#pragma once
// Who is online: people with an open socket, and people a test forces online.

#include "workspace/core/state.h"

#include <QSet>
#include <functional>

namespace ruvo::testing {

class PeopleDomain;

class PresenceDomain : public Domain {
    Q_OBJECT
public:
    explicit PresenceDomain(WorkspaceState &state);

    // Forces a user online or lets presence follow their open sockets again.
    void setOnline(const QString &userId, bool online);
    bool isOnline(const QString &userId) const;
    QStringList onlineUserIds() const;
    // Called by the realtime hub when a user's first socket opens or last one closes.
    void setConnected(const QString &userId, bool connected);

    void addRoutes(ApiRouter &router) override;

private:
    void change(const QString &userId, const std::function<void()> &apply);

    PeopleDomain &m_people;
    QSet<QString> m_forcedOnline;
    QSet<QString> m_connected;
};

} // namespace ruvo::testing
