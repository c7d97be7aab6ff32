#include "shared/shared_api.h"
#include "server/http_methods.h"

#include "guests/guest_api.h"
#include "server/api.h"

namespace ruvo {

namespace {


QString channelPath(const QString &channelId, const QString &rest)
{
    return QStringLiteral("/api/channels/") + idSegment(channelId) + rest;
}

// The member of that key as records: absent or null is empty; anything but a list of objects fails.
template<typename Record>
QList<Record> recordsUnder(const json::Object &answer, std::string_view key)
{
    QList<Record> out;
    const json::Value *list = json::find(answer, key);
    if (!list)
        return out;
    if (!list->is_array())
        throw json::ParseError("type error: \"" + std::string(key) + "\" must be a list");
    for (const json::Value &e : list->get_array()) {
        if (!e.is_object())
            throw json::ParseError("type error: \"" + std::string(key) + "\" holds a value that is not an object");
        out.push_back(Record::fromJson(e.get_object()));
    }
    return out;
}

ChannelInvite inviteOf(const json::Object &answer)
{
    const json::Value *invite = json::find(answer, "invite");
    if (!invite || !invite->is_object())
        throw json::ParseError("type error: \"invite\" must be an object");
    return ChannelInvite::fromJson(invite->get_object());
}

} // namespace

std::optional<QString> externalLinkUrl(const RuvoApi &api, const QString &path)
{
    return linkUrl(api.origin(), path);
}

namespace SharedChannelsApi {

QCoro::Task<bool> sharedChannelsEnabled(RuvoApi &api)
{
    try {
        QCoro::Task<json::Object> reading = api.config();
        const json::Object config = co_await std::move(reading);
        const json::Value *features = json::find(config, "features");
        if (!features || !features->is_object())
            co_return false;
        const json::Value *on = json::find(features->get_object(), "shared_channels");
        co_return on && on->is_bool() && on->get_bool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> externalLinksAllowed(RuvoApi &api)
{
    // The same member permission governs guest links and invite links.
    QCoro::Task<bool> asking = GuestApi::guestLinksAllowed(api);
    co_return co_await std::move(asking);
}

QCoro::Task<QList<ChannelInvite>> channelInvites(RuvoApi &api, QString channelId)
{
    QCoro::Task<json::Object> reading = api.requestJson(kGet, channelPath(channelId, QStringLiteral("/invites")));
    const json::Object answer = co_await std::move(reading);
    co_return recordsUnder<ChannelInvite>(answer, "invites");
}

QCoro::Task<QList<ExternalPerson>> channelExternals(RuvoApi &api, QString channelId)
{
    QCoro::Task<json::Object> reading = api.requestJson(kGet, channelPath(channelId, QStringLiteral("/externals")));
    const json::Object answer = co_await std::move(reading);
    co_return recordsUnder<ExternalPerson>(answer, "externals");
}

QCoro::Task<ChannelInvite> createChannelInvite(RuvoApi &api, QString channelId, QString label)
{
    const QString path = channelPath(channelId, QStringLiteral("/invites"));
    json::Object body{{"label", json::value(label.trimmed())}};
    QCoro::Task<json::Object> sending = api.requestJson(kPost, path, std::move(body));
    const json::Object answer = co_await std::move(sending);
    co_return inviteOf(answer);
}

QCoro::Task<ChannelInvite> stopChannelInvite(RuvoApi &api, QString channelId, QString inviteId)
{
    const QString path = channelPath(channelId, QStringLiteral("/invites/") + idSegment(inviteId));
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    const json::Object answer = co_await std::move(sending);
    co_return inviteOf(answer);
}

QCoro::Task<> removeExternal(RuvoApi &api, QString channelId, QString userId)
{
    const QString path = channelPath(channelId, QStringLiteral("/externals/") + idSegment(userId));
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    co_await std::move(sending);
}

QCoro::Task<> endExternalWork(RuvoApi &api, QString channelId)
{
    const QString path = channelPath(channelId, QStringLiteral("/externals/end"));
    QCoro::Task<json::Object> sending = api.requestJson(kPost, path);
    co_await std::move(sending);
}

} // namespace SharedChannelsApi

} // namespace ruvo
