#include "session/session_store.h"

#include "base/json.h"
#include "base/url_encoding.h"
#include "session/device_store.h"

namespace ruvo {

QCoro::Task<std::optional<SavedSession>> SessionStore::read()
{
    const auto raw = co_await readDeviceValue(sessionKey);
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
    co_await clear();
    co_return std::nullopt;
}

QCoro::Task<> SessionStore::save(QString origin, QString token)
{
    if (token.isEmpty())
        co_return;
    json::Object o;
    o["server"] = json::value(origin);
    o["token"] = json::value(token);
    co_await writeDeviceValue(sessionKey, json::toQString(o));
}

QCoro::Task<> SessionStore::clear() { co_await writeDeviceValue(sessionKey, std::nullopt); }

QCoro::Task<QString> SessionStore::installationId()
{
    if (const auto existing = co_await readDeviceValue(installationKey))
        co_return *existing;
    const QString id = secureRandomHex(16);
    co_await writeDeviceValue(installationKey, id);
    co_return id;
}

QCoro::Task<std::optional<QString>> SessionStore::rememberedWorkspace()
{
    const auto stored = co_await readDeviceValue(workspaceKey);
    if (stored && !stored->isEmpty())
        co_return stored;
    const auto session = co_await read();
    if (!session)
        co_return std::nullopt;
    co_await rememberWorkspace(session->server);
    co_return session->server;
}

QCoro::Task<> SessionStore::rememberWorkspace(QString origin) { co_await writeDeviceValue(workspaceKey, origin); }

} // namespace ruvo
