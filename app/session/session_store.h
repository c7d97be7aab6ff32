#pragma once
// The saved session, the installation id and the remembered workspace origin.

#include "base/errors.h"
#include "session/device_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ruvo {

struct SavedSession {
    QString server;
    QString token;
};

// The server replaced this device's session and the device could not keep the new one: what
// replaced it stands, but the next start finds the old session. Carries the store's sentence.
class SessionNotKeptError : public StorageError {
public:
    using StorageError::StorageError;
};

// Over the secure store it is given. Cheap to copy, and safe to use as a temporary: every task
// holds its own copy; the store must outlive them.
class SessionStore {
public:
    static inline const QString sessionKey = QStringLiteral("ruvo.session.v1");
    static inline const QString installationKey = QStringLiteral("ruvo.installation.v1");
    static inline const QString workspaceKey = QStringLiteral("ruvo.workspace.v1");

    explicit SessionStore(platform::SecureStorage &storage) : m_device(storage) {}

    // A malformed saved value is deleted and read as none; a store failure passes to the caller.
    QCoro::Task<std::optional<SavedSession>> read() const;
    // Writes {"server","token"} when a token is given; without one nothing changes.
    QCoro::Task<> save(QString origin, QString token) const;
    QCoro::Task<> clear() const;
    QCoro::Task<QString> installationId() const;
    QCoro::Task<std::optional<QString>> rememberedWorkspace() const;
    QCoro::Task<> rememberWorkspace(QString origin) const;

private:
    DeviceStore m_device;
};

} // namespace ruvo
