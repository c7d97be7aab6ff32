#pragma once
// File names from outside (attachment names and ids) made into one name every desktop system
// accepts, so nothing written to disk or suggested to a save dialog can climb out of its folder.

#include <QString>

namespace ruvo {

inline constexpr int kSafeFileNameMax = 180;
// What file systems take per path component, counted in UTF-8 bytes (180 CJK characters are 540).
inline constexpr int kFileNameMaxBytes = 255;

// Reserved and hidden characters (visibleName) replaced by "_", trimmed, trailing dots and
// blanks removed, fallback for an empty, "." or ".." result, "_" before a reserved device name,
// at most 180 UTF-16 units and 255 UTF-8 bytes keeping a short extension.
QString fileSystemSafeName(const QString &name, const QString &fallback);

// The name cut to at most maxUnits UTF-16 units, or maxBytes UTF-8 bytes, keeping a short
// extension (the last dot and at most 11 characters after it, not a leading dot) and never
// splitting a character. What a cut leaves holds to the rules above: no trailing dot or blank, and
// "_" before a device name. A name cut to nothing comes back empty.
QString capFileName(const QString &name, int maxUnits);
QString capFileNameBytes(const QString &name, int maxBytes);

} // namespace ruvo
