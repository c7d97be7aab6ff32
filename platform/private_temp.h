#pragma once

#include <QString>
#include <optional>

namespace ruvo::platform {

// A temporary folder only this user can use: <temp>/ruvo-<uid>, mode 0700, owned by the user and
// not a symbolic link. nullopt when it cannot be had safely.
std::optional<QString> privateTempDir();

// Removes a file or folder tree without ever following a symbolic link and only where the entries
// belong to this user; links are removed as links. Answers whether everything went.
bool removeTreeSafely(const QString &path);

// The newest modification time (ms since the epoch) of a file, or of everything below a folder
// (the folder's own time when it is empty); links count by their own time and are not followed.
qint64 newestModifiedMs(const QString &path);

} // namespace ruvo::platform
