#pragma once
// The shell's call-page hooks: showing the active session's call page as a page route of the
// window's navigator (inside the workspace's photo scope) until it is gone, and removing it.

#include "notify/ruvo_notify_native.h"
#include "platform/services.h"
#include "calls/call_screen.h"

class QWidget;

namespace ruvo {

class RuvoApi;

// screen with showCallPage and removeCallPage set.
CallScreen withCallPage(CallScreen screen, QWidget *host, RuvoApi *api, Services services, NotifyNative *notify);

} // namespace ruvo
