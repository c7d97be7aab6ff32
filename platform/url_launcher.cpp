#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace ruvo::platform {

namespace {

class SystemUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override { co_return QDesktopServices::openUrl(url); }
};

} // namespace

UrlLauncher &UrlLauncher::instance()
{
    static SystemUrlLauncher system;
    return system;
}

} // namespace ruvo::platform
