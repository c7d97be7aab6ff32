#pragma once
// Waiting for a network reply that an abort switch can end.

#include "base/async.h"

#include <QNetworkReply>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace ruvo {

// Waits until the reply finished (true) or was deleted (false). Throwing the switch aborts the
// exchange itself, so its connection closes.
QCoro::Task<bool> awaitReply(QPointer<QNetworkReply> reply, AbortSignal abort);

} // namespace ruvo
