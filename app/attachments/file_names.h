#pragma once
// File names from outside (attachment names and ids) made into one name every desktop system
// accepts, so nothing written to disk or suggested to a save dialog can climb out of its folder.

#include <QString>

namespace ruvo {

inline constexpr int kSafeFileNameMax = 180;

// Reserved and control characters replaced by "_", trimmed, trailing dots and blanks removed,
// fallback for an empty, "." or ".." result, "_" before a reserved device name, at most 180 UTF-16
// units keeping a short extension.
QString fileSystemSafeName(const QString &name, const QString &fallback);

} // namespace ruvo
