#pragma once
// One value of the device's secure store by key.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ruvo {

namespace platform {
class SecureStorage;
}

// The plain read and write of one value over the secure store it is given. Cheap to copy; the
// store must outlive every task started through it.
class DeviceStore {
public:
    explicit DeviceStore(platform::SecureStorage &storage) : m_storage(&storage) {}

    QCoro::Task<std::optional<QString>> readDeviceValue(QString key) const;
    // A null value deletes the key.
    QCoro::Task<> writeDeviceValue(QString key, std::optional<QString> value) const;
    // Keeps a dated copy of what the key holds and removes the key (a value that cannot be used).
    QCoro::Task<> setDeviceValueAside(QString key) const;

private:
    platform::SecureStorage *m_storage;
};

} // namespace ruvo
