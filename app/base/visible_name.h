#pragma once
// Names from outside (file names above all) shown and used as they read: characters that change
// how the text around them shows without showing themselves could make "invoice<RLO>fdp.exe"
// read as "invoiceexe.pdf".

#include <QString>

namespace ruvo {

// Direction marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069) and zero-width characters (U+200B–U+200D, U+2060, U+FEFF).
bool isInvisibleFormatCharacter(char32_t c);

// The name with each control character (U+0000–U+001F, U+007F) and invisible format character
// replaced by "_".
QString visibleName(const QString &name);

} // namespace ruvo
