/*
 * Sets up the per-user temporary folder, and walks trees below a path to delete them or find their
 * latest change. Both walks are recursive and use lstat at each entry, so a link is handled as a
 * leaf and its target is left alone.
 */
#include "platform/private_temp.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace ruvo::platform {

namespace {

// 12 s and 345678901 ns give 12345 ms; the rest is cut off.
qint64 mtimeMs(const struct stat &st) { return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000; }

QStringList entriesOf(const QByteArray &dir)
{
    // Names are gathered before the caller acts, so nothing is deleted while the folder is being
    // read. A folder that cannot be opened gives an empty list.
    QStringList names;
    DIR *d = opendir(dir.constData());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names << QFile::decodeName(n);
    }
    closedir(d);
    return names;
}

} // namespace

std::optional<QString> privateTempDir()
{
    const QString path = QDir::tempPath() + QStringLiteral("/ruvo-%1").arg(uint(getuid()));
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (lstat(native.constData(), &st) != 0)
        return std::nullopt;
    // Someone else's folder or a planted link must never receive our files.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::nullopt;
    // A folder that existed before may have wider permissions, and mkdir leaves those unchanged.
    if ((st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

bool removeTreeSafely(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // An entry that is already gone counts as removed.
    if (lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (st.st_uid != getuid())
        return false;
    if (!S_ISDIR(st.st_mode))
        return unlink(native.constData()) == 0;
    bool ok = true;
    // The recursive call stands left of &&, so a failed entry does not keep its siblings from
    // being removed.
    for (const QString &name : entriesOf(native))
        ok = removeTreeSafely(path + QLatin1Char('/') + name) && ok;
    return rmdir(native.constData()) == 0 && ok;
}

qint64 newestModifiedMs(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return mtimeMs(st);
    const QStringList names = entriesOf(native);
    if (names.isEmpty())
        return mtimeMs(st);
    qint64 newest = 0;
    for (const QString &name : names)
        newest = std::max(newest, newestModifiedMs(path + QLatin1Char('/') + name));
    return newest;
}

} // namespace ruvo::platform
