#pragma once
// Where a meeting happens and who may schedule or manage meetings there.

#include "server/api_models.h"
#include "server/meeting.h"

#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

// A direct message with a known peer who is neither a guest nor an agent, or a named channel.
bool meetingPlaceAllowed(const Channel &channel);
// The direct message's label, else "#" and the channel's name.
QString meetingPlaceLabel(const Channel &channel);
// The first channel of the list with the meeting's channel id.
std::optional<Channel> meetingChannel(const Meeting &meeting, const QList<Channel> &channels);
// The channel's label where the list has it, else the meeting's own place.
QString meetingPlaceFor(const Meeting &meeting, const QList<Channel> &channels);
// Meeting::canManage with the api's signed-in user and the owner of the meeting's channel.
bool meetingManageable(const RuvoApi *api, const Meeting &meeting, const QList<Channel> &channels);
// A signed-in user who is neither a guest nor an agent (the others see meetings read-only).
bool meetingsReadOnlyFor(const std::optional<User> &user);

} // namespace ruvo
