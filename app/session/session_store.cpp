#include "session/session_store.h"

#include "base/json.h"
#include "base/url_encoding.h"

namespace ruvo {

namespace {

// The coroutines take the device store by value: the SessionStore that started them may be gone.

QCoro::Task<> clearSession(DeviceStore device)
{
    co_await device.writeDeviceValue(SessionStore::sessionKey, std::nullopt);
}

QCoro::Task<std::optional<SavedSession>> readSession(DeviceStore device)
{
    const auto raw = co_await device.readDeviceValue(SessionStore::sessionKey);
    if (!raw)
        co_return std::nullopt;
    try {
        const auto obj = json::parseObject(raw->toUtf8());
        const auto *server = json::find(obj, "server");
        const auto *token = json::find(obj, "token");
        if (server && token && server->is_string() && token->is_string())
            co_return SavedSession{json::str(server->get_string()), json::str(token->get_string())};
    } catch (const json::ParseError &) {
    }
    // Read as none, and kept as a dated copy rather than deleted.
    co_await device.setDeviceValueAside(SessionStore::sessionKey);
    co_return std::nullopt;
}

QCoro::Task<> saveSession(DeviceStore device, QString origin, QString token)
{
    if (token.isEmpty())
        co_return;
    json::Object o;
    o["server"] = json::value(origin);
    o["token"] = json::value(token);
    co_await device.writeDeviceValue(SessionStore::sessionKey, json::toQString(o));
}

QCoro::Task<QString> installationIdOf(DeviceStore device)
{
    if (const auto existing = co_await device.readDeviceValue(SessionStore::installationKey))
        co_return *existing;
    const QString id = secureRandomHex(16);
    co_await device.writeDeviceValue(SessionStore::installationKey, id);
    co_return id;
}

QCoro::Task<std::optional<QString>> rememberedWorkspaceOf(DeviceStore device)
{
    const auto stored = co_await device.readDeviceValue(SessionStore::workspaceKey);
    if (stored && !stored->isEmpty())
        co_return stored;
    const auto session = co_await readSession(device);
    if (!session)
        co_return std::nullopt;
    co_await device.writeDeviceValue(SessionStore::workspaceKey, session->server);
    co_return session->server;
}

} // namespace

QCoro::Task<std::optional<SavedSession>> SessionStore::read() const { return readSession(m_device); }

QCoro::Task<> SessionStore::save(QString origin, QString token) const
{
    return saveSession(m_device, std::move(origin), std::move(token));
}

QCoro::Task<> SessionStore::clear() const { return clearSession(m_device); }

QCoro::Task<QString> SessionStore::installationId() const { return installationIdOf(m_device); }

QCoro::Task<std::optional<QString>> SessionStore::rememberedWorkspace() const { return rememberedWorkspaceOf(m_device); }

QCoro::Task<> SessionStore::rememberWorkspace(QString origin) const
{
    return m_device.writeDeviceValue(workspaceKey, std::move(origin));
}

} // namespace ruvo
