/*
 * Answers where a meeting takes place and who may act on it, by looking up the meeting's channel
 * in the list the caller passes and falling back on the meeting's own data when the list lacks it.
 */
#include "meetings/meeting_places.h"

#include "calls/call_text.h"
#include "server/api.h"

namespace ruvo {

bool meetingPlaceAllowed(const Channel &channel)
{
    if (channel.isDm())
        return channel.peer() && !channel.peer()->isGuest() && !channel.peer()->isAgent();
    return !channel.name().isEmpty();
}

QString meetingPlaceLabel(const Channel &channel) { return callChannelTitle(channel); }

std::optional<Channel> meetingChannel(const Meeting &meeting, const QList<Channel> &channels)
{
    for (const Channel &c : channels)
        if (c.id() == meeting.channelId())
            return c;
    return std::nullopt;
}

QString meetingPlaceFor(const Meeting &meeting, const QList<Channel> &channels)
{
    const std::optional<Channel> c = meetingChannel(meeting, channels);
    return c ? callChannelTitle(*c) : meeting.place();
}

bool meetingManageable(const RuvoApi *api, const Meeting &meeting, const QList<Channel> &channels)
{
    const std::optional<Channel> c = meetingChannel(meeting, channels);
    // Without an api the user is none, and without a listed channel the owner id is empty;
    // canManage decides in those cases too.
    return meeting.canManage(api ? api->me() : std::nullopt, c ? c->ownerId() : QString());
}

// True when nobody is signed in, as well as for a guest or an agent.
bool meetingsReadOnlyFor(const std::optional<User> &user) { return !user || user->isGuest() || user->isAgent(); }

} // namespace ruvo
