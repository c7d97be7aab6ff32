#pragma once
// Test-only: change notifiers tell their listeners on the next turn of the event loop; this
// delivers what is pending now, so a test can count one notification per step.

#include <QCoreApplication>
#include <QEvent>

namespace ruvo::test {

inline void deliverChanges() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

} // namespace ruvo::test
