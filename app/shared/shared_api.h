#pragma once
// The calls of shared channels: invite links for people from outside and the people who joined.
// A refused invite is recognised by guestLinksRefused (guests/guest_api.h).

#include "shared/shared_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

// The invite's URL: the api's origin followed by the invite's path, under the rule of linkUrl
// (guests/guest_api.h); none for a path that would name another place.
std::optional<QString> externalLinkUrl(const RuvoApi &api, const QString &path);

// The api must outlive each call.
namespace SharedChannelsApi {

// Never fail: any failure answers false.
QCoro::Task<bool> sharedChannelsEnabled(RuvoApi &api);
QCoro::Task<bool> externalLinksAllowed(RuvoApi &api);

// These pass ApiException and json::ParseError on.
QCoro::Task<QList<ChannelInvite>> channelInvites(RuvoApi &api, QString channelId);
QCoro::Task<QList<ExternalPerson>> channelExternals(RuvoApi &api, QString channelId);
QCoro::Task<ChannelInvite> createChannelInvite(RuvoApi &api, QString channelId, QString label);
QCoro::Task<ChannelInvite> stopChannelInvite(RuvoApi &api, QString channelId, QString inviteId);
QCoro::Task<> removeExternal(RuvoApi &api, QString channelId, QString userId);
QCoro::Task<> endExternalWork(RuvoApi &api, QString channelId);

} // namespace SharedChannelsApi

} // namespace ruvo
