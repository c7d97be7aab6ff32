#include "notify/app_badge_native.h"

namespace ruvo {

QCoro::Task<> writeAppBadge(platform::MethodChannel &channel, qint64 count)
{
    platform::EncodableMap arguments;
    arguments.append("count", count);
    const platform::MethodResult r = co_await channel.invoke(QStringLiteral("setBadge"), std::move(arguments));
    if (r.isError())
        throw platform::PlatformError(r);
}

} // namespace ruvo
