#pragma once
// The saved session, the installation id and the remembered workspace origin.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ruvo {

struct SavedSession {
    QString server;
    QString token;
};

class SessionStore {
public:
    static inline const QString sessionKey = QStringLiteral("ruvo.session.v1");
    static inline const QString installationKey = QStringLiteral("ruvo.installation.v1");
    static inline const QString workspaceKey = QStringLiteral("ruvo.workspace.v1");

    // A malformed saved value is deleted and read as none; a store failure passes to the caller.
    static QCoro::Task<std::optional<SavedSession>> read();
    // Writes {"server","token"} when a token is given; without one nothing changes.
    static QCoro::Task<> save(QString origin, QString token);
    static QCoro::Task<> clear();
    static QCoro::Task<QString> installationId();
    static QCoro::Task<std::optional<QString>> rememberedWorkspace();
    static QCoro::Task<> rememberWorkspace(QString origin);
};

} // namespace ruvo
