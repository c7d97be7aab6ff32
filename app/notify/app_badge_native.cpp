#include "notify/app_badge_native.h"

namespace ruvo {

QCoro::Task<> writeAppBadge(platform::MethodChannel &channel, qint64 count)
{
    platform::EncodableMap arguments;
    arguments.append("count", count);
    auto invokeTask = channel.invoke(QStringLiteral("setBadge"), std::move(arguments));
    const platform::MethodResult r = co_await std::move(invokeTask);
    if (r.isError())
        throw platform::PlatformError(r);
}

} // namespace ruvo
