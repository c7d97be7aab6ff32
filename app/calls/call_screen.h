#pragma once
// What only a screen can do for the shell's calls; each may be empty (a headless shell).

#include "base/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class CallSession;

struct CallScreen {
    // Shows the incoming-call dialog for the call; true for Answer, false for Decline, none
    // when it closed by itself or was removed.
    std::function<QCoro::Task<std::optional<bool>>(json::Object call)> promptIncoming;
    // Removes the incoming-call dialog on screen (its answer is then none).
    std::function<void()> removeIncoming;
    // Shows the call page of the session; completes when the page is gone.
    std::function<QCoro::Task<>(std::shared_ptr<CallSession> session)> showCallPage;
    // Removes the call page on screen.
    std::function<void()> removeCallPage;
    // The active call ended and its page is gone: the keys go where the person writes next, never
    // back to a control that would start or join a call again.
    std::function<void()> callEnded;
};

} // namespace ruvo
