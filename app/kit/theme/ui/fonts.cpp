/*
 * Maps the app's own mono and fallback family names onto installed fonts through Qt's substitution
 * table.
 */
#include "kit/theme/ui/fonts.h"

#include "kit/theme/type.h"

#include <QFont>

namespace ruvo {

void registerRuvoFonts()
{
    static const bool registered = [] {
        // Substitutions append to a family's existing list, so running this once avoids repeated
        // entries.
        QFont::insertSubstitutions(QString::fromLatin1(kMonoFamily),
                                   {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
        QFont::insertSubstitutions(QString::fromLatin1(kFallbackFamily),
                                   {QStringLiteral("Noto Color Emoji"), QStringLiteral("Emoji")});
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace ruvo
