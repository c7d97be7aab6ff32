#pragma once
// The words of the call screens: conversation titles, participant names, counts, waiting lines
// and the call time. Pure functions over records, so every screen words a call the same way.

#include "server/api.h"
#include "server/api_models.h"

#include <QString>
#include <optional>

namespace ruvo {

class CallSession;

// A direct message's label, else "#" and the channel's name.
QString callChannelTitle(const Channel &channel);
// "In call" while connected, else "Connecting…"; then " · " and the conversation's title.
QString callBarTitle(const CallSession &session);
// "1 person", "3 people".
QString callPeopleCount(int count);

// What names are made from: the signed-in user, the call's conversation, the profile directory.
struct CallNames {
    std::optional<User> me;
    Channel channel;
    ProfileDirectory directory;

    // The signed-in user's display name, else username, else "You".
    QString local() const;
    // The known name (the direct-message peer's display name, else the directory's, tagged when
    // the user is external), else the name in the room, else the identity.
    QString remote(const QString &identity, const QString &roomName) const;
};

// "Waiting for Bob…" in a direct message (first word of the peer's display name or username,
// "the other person" without one), "Waiting for others to join…" elsewhere.
QString callWaitingText(const Channel &channel);

// 01:05, 59:59, 1:00:00, 10:00:00; whole seconds, negative counts as 0.
QString formatCallElapsed(qint64 durationUs);
// For assistive technology: "4 people, call time 05:00", or "Call time 05:00" without a prefix.
QString callElapsedSpoken(const QString &prefix, const QString &elapsed);

} // namespace ruvo
