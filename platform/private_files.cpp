#include "platform/private_files.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace ruvo::platform {

namespace {

bool isOwnDir(const QByteArray &native)
{
    struct stat st {};
    return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

} // namespace

std::optional<QString> makePrivateDirs(const QString &base, const QString &relative)
{
    QString path = base;
    if (!isOwnDir(QFile::encodeName(path)))
        return std::nullopt;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        if (!isOwnDir(native))
            return std::nullopt;
    }
    return path;
}

bool isOwnDirectory(const QString &path) { return isOwnDir(QFile::encodeName(path)); }

std::optional<qint64> ownRegularFileSize(const QString &path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
        return std::nullopt;
    return qint64(st.st_size);
}

bool writeFileReplacing(const QString &path, const QByteArray &bytes)
{
    const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
    // A link left where the part file goes is removed, never written through.
    struct stat st {};
    if (lstat(part.constData(), &st) == 0 && !S_ISREG(st.st_mode) && unlink(part.constData()) != 0)
        return false;
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        return false;
    return ::rename(part.constData(), QFile::encodeName(path).constData()) == 0;
}

std::optional<QByteArray> readOwnFile(const QString &path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray out;
    out.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != out.size())
        return std::nullopt;
    return out;
}

} // namespace ruvo::platform
