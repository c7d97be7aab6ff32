#pragma once

#include "base/clock.h"

#include <QCoro/QCoroTask>

namespace ruvo {

// Removes share-out folders whose newest content is older than 6 hours, off the UI thread.
QCoro::Task<> clearShareOutFiles(const Clock &clock = Clock::system());
// The share-out folder inside the private temporary folder, or empty when there is none.
QString shareOutRoot();

// Start-up work of sharing: installs the share-in inbox, then clears old share-out folders in the
// background without waiting for it.
void initializeSharing();

} // namespace ruvo
