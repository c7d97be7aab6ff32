#pragma once
// Opening an address in the system's external handler (the default browser or mail program, or
// the program that opens a file). Tests hand their own launcher where the system's would go.

#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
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

// Hands an address to the desktop's opener program (xdg-open on Linux) as its one argument, never
// through a shell, and answers what the opener says: it took the address when it ends with status
// 0, or is still running after `grace` (it waits for the program it chose, in the foreground); any
// other status (no program for that type: "no method available for opening …") or an opener that
// cannot be started is a refusal. Nothing waits on the event loop meanwhile.
class OpenerUrlLauncher : public UrlLauncher {
public:
    static constexpr Millis kGrace{2000};

    OpenerUrlLauncher(QString program, Timers &timers, Millis grace = kGrace);
    QCoro::Task<bool> openExternal(QUrl url) override;

private:
    QString m_program;
    Timers &m_timers;
    Millis m_grace;
};

} // namespace ruvo::platform
