#include "session/device_store.h"

#include "platform/secure_storage.h"

namespace ruvo {

QCoro::Task<std::optional<QString>> readDeviceValue(QString key)
{
    co_return co_await platform::secureStorage().read(key);
}

QCoro::Task<> writeDeviceValue(QString key, std::optional<QString> value)
{
    if (value)
        co_await platform::secureStorage().write(key, *value);
    else
        co_await platform::secureStorage().remove(key);
}

} // namespace ruvo
