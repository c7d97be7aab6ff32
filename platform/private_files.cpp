/*
 * Works on files and folders through POSIX calls, because the checks for links and owners and the
 * flushing need more control than a plain file class gives. Writing goes through a part file that
 * replaceFileContent renames over the target, while reading checks the opened file before taking
 * its bytes. Failures come back as an empty optional, false or an errno value, depending on the
 * function.
 */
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
    // lstat looks at the entry itself, so a link to a folder is not S_ISDIR and fails even when
    // its target belongs to the user.
    return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

} // namespace

std::optional<QString> makePrivateDirs(const QString &base, const QString &relative)
{
    QString path = base;
    // The base must already exist; it is checked but never made.
    if (!isOwnDir(QFile::encodeName(path)))
        return std::nullopt;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // With "a/../b" the folder a is made before the ".." is refused, so a nullopt can leave
        // the earlier folders behind.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // EEXIST says only that something has the name, so the check below decides whether it is a
        // folder of this user.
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
    return replaceFileContent(path, path + QStringLiteral(".part"), bytes) == 0;
}

int replaceFileContent(const QString &path, const QString &partPath, const QByteArray &bytes, bool flush)
{
    const QByteArray part = QFile::encodeName(partPath);
    // A link left where the part file goes is removed, never written through.
    struct stat st {};
    if (lstat(part.constData(), &st) == 0 && !S_ISREG(st.st_mode) && unlink(part.constData()) != 0)
        return errno;
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::unlink(part.constData());
        // An error of 0 would read as success to the caller, so it becomes EIO.
        return error ? error : EIO;
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before anything was written; the same range is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported. The error is saved
            // because close may overwrite errno.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(error);
        }
        done += n;
    }
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (flush && ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    // The argument is evaluated before fail runs its unlink, so the error of close is the one
    // answered.
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(part.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    if (!flush)
        return 0;
    // The rename itself reaches the disk with the folder.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(slash > 0 ? path.left(slash) : QStringLiteral("."));
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int syncFileSystemOf(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::syncfs(fd);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int makeFolderPath(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows links here, so a link to a folder counts as an existing folder.
    if (stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        // For /a/b/c where only /a exists, the call for /a/b finds /a and makes b, then this call
        // makes c.
        if (const int error = makeFolderPath(path.left(slash)))
            return error;
    }
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

std::optional<QByteArray> readOwnFile(const QString &path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Checking the open descriptor rather than the path ensures that the file examined is the one
    // read, even if the name is replaced meanwhile.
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
    // The file shrank or a read failed, so the partial content is dropped.
    if (done != out.size())
        return std::nullopt;
    return out;
}

} // namespace ruvo::platform
