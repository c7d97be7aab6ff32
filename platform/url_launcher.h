#pragma once
// Opening an address in the system's external handler (the default browser or mail program).
// Tests hand their own launcher where the system's would go.

#include <QCoro/QCoroTask>
#include <QUrl>

namespace ruvo::platform {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // True when the system took the address; false when it refused or failed.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;

    // The system's launcher; start-up hands it to everything else through the services.
    static UrlLauncher &instance();
};

} // namespace ruvo::platform
