#include "platform/module_loader.h"

#include "platform/secret_items.h"
#include "platform/sound_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <utility>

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

namespace {

// What a module's entry point returns, or null when the module cannot be loaded.
template <typename Entry>
auto fromModule(const char *name, const char *entry) -> decltype(std::declval<Entry>()())
{
    const auto call = reinterpret_cast<Entry>(moduleEntry(QLatin1String(name), entry));
    return call ? call() : nullptr;
}

} // namespace

// Looked for once: every use of the audio or the keyring asks again.
const SoundDevices *soundDevices()
{
    static const SoundDevices *const devices = fromModule<SoundDevicesEntry>(soundDevicesModule, soundDevicesEntry);
    return devices;
}

SecretItems *secretItems()
{
    static SecretItems *const items = fromModule<SecretItemsEntry>(secretItemsModule, secretItemsEntry);
    return items;
}

} // namespace ruvo::platform
