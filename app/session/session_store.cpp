/*
 * Keeps the session, the installation id and the workspace origin in the device's secure store,
 * each under its own key. The public methods pass a copy of their DeviceStore to the coroutines in
 * the unnamed namespace, or straight to the store for a plain write. The session is one JSON text;
 * the other two are bare strings. When no workspace is stored, the lookup falls back on the server
 * of the saved session.
 */
#include "session/session_store.h"

#include "base/json.h"
#include "base/url_encoding.h"

namespace ruvo {

namespace {

// The coroutines take the device store by value: the SessionStore that started them may be gone.

QCoro::Task<> clearSession(DeviceStore device)
{
    auto writeDeviceValueTask = device.writeDeviceValue(SessionStore::sessionKey, std::nullopt);
    co_await std::move(writeDeviceValueTask);
}

QCoro::Task<std::optional<SavedSession>> readSession(DeviceStore device)
{
    auto readDeviceValueTask = device.readDeviceValue(SessionStore::sessionKey);
    const auto raw = co_await std::move(readDeviceValueTask);
    if (!raw)
        co_return std::nullopt;
    try {
        const auto obj = json::parseObject(raw->toUtf8());
        const auto *server = json::find(obj, "server");
        const auto *token = json::find(obj, "token");
        // A parse error, a missing field or one that is not a string all fall through to the
        // set-aside below, so no session lacking a field is returned.
        if (server && token && server->is_string() && token->is_string())
            co_return SavedSession{json::str(server->get_string()), json::str(token->get_string())};
    } catch (const json::ParseError &) {
    }
    // Read as none, and kept as a dated copy rather than deleted.
    auto setDeviceValueAsideTask = device.setDeviceValueAside(SessionStore::sessionKey);
    co_await std::move(setDeviceValueAsideTask);
    co_return std::nullopt;
}

QCoro::Task<> saveSession(DeviceStore device, QString origin, QString token)
{
    // An empty token leaves the session already stored as it is; it does not clear it.
    if (token.isEmpty())
        co_return;
    json::Object o;
    o["server"] = json::value(origin);
    o["token"] = json::value(token);
    auto writeDeviceValueTask = device.writeDeviceValue(SessionStore::sessionKey, json::toQString(o));
    co_await std::move(writeDeviceValueTask);
}

QCoro::Task<QString> installationIdOf(DeviceStore device)
{
    auto reading = device.readDeviceValue(SessionStore::installationKey);
    if (const auto existing = co_await std::move(reading))
        co_return *existing;
    const QString id = secureRandomHex(16);
    auto writeDeviceValueTask = device.writeDeviceValue(SessionStore::installationKey, id);
    // Written before it is returned: if the write throws, the caller gets no id, rather than one
    // that the next start would not find.
    co_await std::move(writeDeviceValueTask);
    co_return id;
}

QCoro::Task<std::optional<QString>> rememberedWorkspaceOf(DeviceStore device)
{
    auto readDeviceValueTask = device.readDeviceValue(SessionStore::workspaceKey);
    const auto stored = co_await std::move(readDeviceValueTask);
    if (stored && !stored->isEmpty())
        co_return stored;
    auto readSessionTask = readSession(device);
    const auto session = co_await std::move(readSessionTask);
    if (!session)
        co_return std::nullopt;
    // Copied to its own key, so the origin is still known after clear() has removed the session.
    auto writeDeviceValueTask = device.writeDeviceValue(SessionStore::workspaceKey, session->server);
    co_await std::move(writeDeviceValueTask);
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

QCoro::Task<std::optional<QString>> SessionStore::rememberedWorkspace() const
{
    return rememberedWorkspaceOf(m_device);
}

QCoro::Task<> SessionStore::rememberWorkspace(QString origin) const
{
    return m_device.writeDeviceValue(workspaceKey, std::move(origin));
}

} // namespace ruvo
