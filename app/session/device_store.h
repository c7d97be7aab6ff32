#pragma once
// One value of the device's secure store by key.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ruvo {

QCoro::Task<std::optional<QString>> readDeviceValue(QString key);
// A null value deletes the key.
QCoro::Task<> writeDeviceValue(QString key, std::optional<QString> value);

} // namespace ruvo
