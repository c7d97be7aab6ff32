#pragma once
// Whether this process has a library mapped: what loads on first use must not be there before.

#include <QByteArray>
#include <QFile>

namespace ruvo::test {

inline bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace ruvo::test
