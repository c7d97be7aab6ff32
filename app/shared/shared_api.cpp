/*
 * Turns each shared-channel operation into one HTTP request and its JSON answer into models. The
 * channel calls build their address with channelPath, wait for requestJson, and then read a list,
 * read a single invite through inviteOf, or drop the answer. The two yes-or-no questions are
 * passed on to the workspace feature check and to the guest-link permission.
 */
#include "shared/shared_api.h"
#include "server/http_methods.h"

#include "guests/guest_api.h"
#include "server/api.h"

namespace ruvo {

namespace {

QString channelPath(const QString &channelId, const QString &rest)
{
    // `rest` is appended unchanged, so it must bring its own leading slash, and an id inside it
    // must already have gone through idSegment.
    return QStringLiteral("/api/channels/") + idSegment(channelId) + rest;
}

ChannelInvite inviteOf(const json::Object &answer)
{
    const json::Value *invite = json::find(answer, "invite");
    // This throws after the server has answered, so a create or stop that ends in this error may
    // still have taken effect there.
    if (!invite || !invite->is_object())
        throw json::ParseError("type error: \"invite\" must be an object");
    return ChannelInvite::fromJson(invite->get_object());
}

} // namespace

std::optional<QString> externalLinkUrl(const RuvoApi &api, const QString &path) { return linkUrl(api.origin(), path); }

namespace SharedChannelsApi {

QCoro::Task<bool> sharedChannelsEnabled(RuvoApi &api)
{
    QCoro::Task<bool> asking = workspaceFeatureOn(api, "shared_channels");
    co_return co_await std::move(asking);
}

QCoro::Task<bool> externalLinksAllowed(RuvoApi &api)
{
    // The same member permission governs guest links and invite links.
    QCoro::Task<bool> asking = GuestApi::guestLinksAllowed(api);
    co_return co_await std::move(asking);
}

// The id is taken by value so that it lives in the coroutine's frame; the caller's own string may
// go while the request is pending.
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
    // "  Acme " is sent as "Acme"; a blank label is still sent, as an empty string.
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
    // The answer to the delete must carry the invite too, so the stop time the caller sees is the
    // server's and not one set here.
    co_return inviteOf(answer);
}

QCoro::Task<> removeExternal(RuvoApi &api, QString channelId, QString userId)
{
    const QString path = channelPath(channelId, QStringLiteral("/externals/") + idSegment(userId));
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    // The answer's content is not read: finishing without an exception is the only sign of
    // success.
    co_await std::move(sending);
}

QCoro::Task<> endExternalWork(RuvoApi &api, QString channelId)
{
    // One request covers the whole channel, where removeExternal names a single user.
    const QString path = channelPath(channelId, QStringLiteral("/externals/end"));
    QCoro::Task<json::Object> sending = api.requestJson(kPost, path);
    co_await std::move(sending);
}

} // namespace SharedChannelsApi

} // namespace ruvo
