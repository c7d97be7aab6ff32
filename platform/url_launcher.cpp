#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace ruvo::platform {

namespace {

class SystemUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override { co_return QDesktopServices::openUrl(url); }
};

UrlLauncher *g_launcherOverride = nullptr;

} // namespace

UrlLauncher &UrlLauncher::instance()
{
    static SystemUrlLauncher system;
    return g_launcherOverride ? *g_launcherOverride : system;
}

void UrlLauncher::setInstance(UrlLauncher *launcher) { g_launcherOverride = launcher; }

} // namespace ruvo::platform
