#include "kit/theme/ui/fonts.h"

#include "kit/theme/type.h"

#include <QDebug>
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
        const bool found = QFontDatabase::hasFamily(QString::fromLatin1(kFontFamily));
        if (!found)
            qWarning("Manrope is not installed; text falls back to the default sans-serif");
        return found;
    }();
    return manrope;
}

} // namespace ruvo
