#include "session/device_store.h"

#include "platform/secure_storage.h"

namespace ruvo {

// Plain functions handing back the store's own tasks, so a DeviceStore may be a temporary.
QCoro::Task<std::optional<QString>> DeviceStore::readDeviceValue(QString key) const
{
    return m_storage->read(std::move(key));
}

QCoro::Task<> DeviceStore::writeDeviceValue(QString key, std::optional<QString> value) const
{
    if (value)
        return m_storage->write(std::move(key), std::move(*value));
    return m_storage->remove(std::move(key));
}

QCoro::Task<> DeviceStore::setDeviceValueAside(QString key) const { return m_storage->setAside(std::move(key)); }

} // namespace ruvo
