#pragma once
// Files in the private per-user temporary folder: folders made only by us and never through a
// symbolic link, and whole files written beside their place and renamed into it, so a reader never
// sees half a file.

#include <QByteArray>
#include <QString>
#include <optional>

namespace ruvo::platform {

// Makes each missing folder of relative (below the existing private base) with mode 0700; every
// folder on the way must be a real folder owned by this user. Answers the full path, or nullopt
// when a link, a file or someone else's folder stands in the way.
std::optional<QString> makePrivateDirs(const QString &base, const QString &relative);

// A real folder (not a link to one) owned by this user.
bool isOwnDirectory(const QString &path);

// The length of a regular file owned by this user, looked at without following a link; nullopt
// for anything else (missing, a link, a folder).
std::optional<qint64> ownRegularFileSize(const QString &path);

// Writes bytes to path + ".part" (never through a link), flushes them to the disk and renames the
// file over path. Answers false on any failure; an interrupted write leaves only the ".part" file.
bool writeFileReplacing(const QString &path, const QByteArray &bytes);

// The same with the temporary file named by the caller: writes bytes to part (mode 0600, never
// through a link), flushes them, renames part over path and flushes the folder, so the file holds
// either its old or its new content whatever happens. Answers 0, or the system's error number
// (ENOSPC when the disk is full); on failure part is removed and path left as it was. Without
// flush the file may reach the disk only at the next syncFileSystemOf (a batch of many files).
int replaceFileContent(const QString &path, const QString &part, const QByteArray &bytes, bool flush = true);

// Flushes everything written to the file system that holds the folder. Answers 0, or the
// system's error number.
int syncFileSystemOf(const QString &folder);

// Makes the folder and each missing folder above it with mode 0700 (folders that exist keep
// theirs). Answers 0, or the system's error number.
int makeFolderPath(const QString &path);

// The whole content of a regular file owned by this user (not through a link), or nullopt.
std::optional<QByteArray> readOwnFile(const QString &path, qint64 maxBytes);

} // namespace ruvo::platform
