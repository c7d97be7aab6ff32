#include "kit/theme/ui/fonts.h"

#include "kit/theme/type.h"

#include <QFont>
#include <QFontDatabase>

namespace ruvo {

bool registerRuvoFonts()
{
    static const bool manrope = [] {
        QFont::insertSubstitutions(QString::fromLatin1(kMonoFamily),
                                   {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
        QFont::insertSubstitutions(QString::fromLatin1(kFallbackFamily),
                                   {QStringLiteral("Noto Color Emoji"), QStringLiteral("Emoji")});
        // Without Manrope, Qt's font matching falls back to the default sans-serif.
        return QFontDatabase::hasFamily(QString::fromLatin1(kFontFamily));
    }();
    return manrope;
}

} // namespace ruvo
