#pragma once
// Opening an address in the system's external handler (the default browser or mail program).
// Tests put their own launcher in place.

#include <QCoro/QCoroTask>
#include <QUrl>

namespace ruvo::platform {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // True when the system took the address; false when it refused or failed.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;

    // The process-wide launcher: the system one unless a test set another.
    static UrlLauncher &instance();
    // Not owned; nullptr restores the system launcher.
    static void setInstance(UrlLauncher *launcher);
};

} // namespace ruvo::platform
