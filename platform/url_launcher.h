#pragma once
// Opening an address in the system's external handler (the default browser or mail program, or
// the program that opens a file). Tests hand their own launcher where the system's would go.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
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

// Hands an address to an opener program after its leading arguments, as one argument and never
// through a shell, and answers what the opener says when it ends: status 0 is a program that took
// the address; any other status, a crash, or an opener that cannot be started is a refusal. No
// clock decides, so the opener must end once the program it chose has started: one that waits for
// that program keeps the answer open until the program ends. Nothing waits on the event loop.
class OpenerUrlLauncher : public UrlLauncher {
public:
    explicit OpenerUrlLauncher(QString program, QStringList leadingArguments = {});
    // "gio open": the desktop's own choice of program for the address's type; it starts that
    // program and ends, and ends at once with a failure when no program takes the type. (xdg-open
    // may try a dozen programs one after the other before it says no, or wait on the one it found.)
    static OpenerUrlLauncher desktop();
    QCoro::Task<bool> openExternal(QUrl url) override;

private:
    QString m_program;
    QStringList m_leading;
};

} // namespace ruvo::platform
