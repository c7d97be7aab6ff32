#pragma once

#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ruvo {

// Removes share-out folders whose newest content is older than 6 hours, off the UI thread.
QCoro::Task<> clearShareOutFiles(const Clock &clock);
// The share-out folder inside the private temporary folder, or empty when there is none.
QString shareOutRoot();

} // namespace ruvo
