#pragma once
// The one writer of the host's unread badge ("setBadge" on "ruvo/notifications").

#include "platform/method_channel.h"

#include <QCoro/QCoroTask>

namespace ruvo {

// Sends the count and waits for the answer. A host without the channel completes normally;
// an error answer fails with platform::PlatformError.
QCoro::Task<> writeAppBadge(platform::MethodChannel &channel, qint64 count);

} // namespace ruvo
