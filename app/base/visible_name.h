#pragma once
// Names from outside (file names above all) shown and used as they read: characters that change
// how the text around them shows without showing themselves could make "invoice<RLO>fdp.exe"
// read as "invoiceexe.pdf", and a run of fillers or a line separator can push ".exe" out of view.

#include <QString>
#include <QStringView>

namespace ruvo {

// Characters that hide, reorder or break the text around them without showing themselves: the
// controls (U+0000–U+001F, U+007F–U+009F), the line and paragraph separators, the interlinear
// annotation characters and every character that draws nothing (soft hyphen, combining grapheme
// joiner, Hangul fillers, direction marks, embeddings, overrides and isolates, zero-width
// characters, invisible operators, variation selectors, tag characters). Names and links refuse
// the same set.
bool isHiddenCharacter(char32_t c);
bool hasHiddenCharacters(QStringView text);

// The name with each hidden character replaced by one "_".
QString visibleName(const QString &name);

} // namespace ruvo
