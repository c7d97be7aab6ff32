#include "platform/module_loader.h"

#include "platform/secret_items.h"
#include "platform/sound_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace ruvo::platform {

namespace {

QString ownFolder()
{
#ifdef Q_OS_UNIX
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return {};
}

} // namespace

QStringList moduleFolders()
{
    QStringList folders;
    if (const QString own = ownFolder(); !own.isEmpty())
        folders << own;
#ifdef RUVO_BUILD_MODULE_DIR
    folders << QStringLiteral(RUVO_BUILD_MODULE_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

void *moduleEntry(const QString &name, const char *entry, const QStringList &folders)
{
    static QMutex mutex;
    // Keyed by name and folders, so a caller asking elsewhere is answered for where it asked.
    static QHash<QString, void *> loaded;
    const QString key = name + QLatin1Char('\n') + folders.join(QLatin1Char('\n'));
    const QMutexLocker locked(&mutex);
    if (const auto it = loaded.constFind(key); it != loaded.constEnd())
        return it.value();
    void *found = nullptr;
    for (const QString &folder : folders) {
        // Never unloaded: objects the module made may outlive any owner here.
        auto *library = new QLibrary(QDir(folder).filePath(name));
        if (library->load()) {
            found = reinterpret_cast<void *>(library->resolve(entry));
            if (found)
                break;
            library->unload();
        }
        delete library;
    }
    loaded.insert(key, found);
    return found;
}

const SoundDevices *soundDevices()
{
    const auto entry =
        reinterpret_cast<SoundDevicesEntry>(moduleEntry(QLatin1String(soundDevicesModule), soundDevicesEntry));
    return entry ? entry() : nullptr;
}

SecretItems *secretItems()
{
    const auto entry =
        reinterpret_cast<SecretItemsEntry>(moduleEntry(QLatin1String(secretItemsModule), secretItemsEntry));
    return entry ? entry() : nullptr;
}

} // namespace ruvo::platform
