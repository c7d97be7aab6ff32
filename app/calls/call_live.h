#pragma once
// When each call first became live (connected with at least one other person), kept per
// session beside the call screens so that the call time survives leaving the call page and
// coming back. Entries go with their session.

#include "base/clock.h"
#include "base/time.h"

#include <optional>

namespace ruvo {

class CallSession;

// The moment the session's call first became live, once it has.
std::optional<Timestamp> callLiveSince(const CallSession *session);
// Whether a watch for that moment is still waiting.
bool callLiveWatched(const CallSession *session);
// Starts waiting for that moment unless it is known or already awaited; checks once at once.
// Stops without a record once the session is ending.
void watchCallLive(CallSession *session, const Clock &clock);

} // namespace ruvo
