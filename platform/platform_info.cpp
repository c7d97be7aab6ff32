/*
 * Resolves the per-user data folder afresh on each call: the environment override exactly as
 * given, otherwise a Ruvo folder below the generic data location, without creating either.
 */
#include "platform/platform_info.h"

#include <QStandardPaths>

namespace ruvo::platform {

QString dataDir()
{
    const QByteArray over = qgetenv("RUVO_DATA_DIR");
    if (!over.isEmpty())
        return QString::fromLocal8Bit(over);
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/share");
    return dir + QStringLiteral("/Ruvo");
}

} // namespace ruvo::platform
