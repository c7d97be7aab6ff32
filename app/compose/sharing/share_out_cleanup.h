#pragma once

#include "base/clock.h"

#include <QCoro/QCoroTask>

namespace ruvo {

namespace platform {
class ShareSheet;
}
class ShareInbox;

// Removes share-out folders whose newest content is older than 6 hours, off the UI thread.
QCoro::Task<> clearShareOutFiles(const Clock &clock);
// The share-out folder inside the private temporary folder, or empty when there is none.
QString shareOutRoot();

// Start-up work of sharing: installs the share-in inbox on the sheet, then clears old share-out
// folders in the background without waiting for it.
void initializeSharing(ShareInbox &inbox, platform::ShareSheet &sheet, const Clock &clock);

} // namespace ruvo
