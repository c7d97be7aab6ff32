#pragma once
// Libraries the first frame does not need (the audio chain, the keyring's client) live in modules
// of their own, loaded on first use: each one entry point returning a plain interface.

#include <QString>
#include <QStringList>

namespace ruvo::platform {

// Where modules are looked for: the folder of the library holding this code (the application
// library's folder in an installed layout), then the build's module folder.
QStringList moduleFolders();

// The entry point `entry` of module `name` (file name without prefix and suffix) from the first of
// `folders` that holds it, or null when none does or it does not load. A loaded module stays
// loaded; later calls return the same entry without looking again.
void *moduleEntry(const QString &name, const char *entry, const QStringList &folders = moduleFolders());

} // namespace ruvo::platform
