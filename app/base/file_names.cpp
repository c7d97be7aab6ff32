#include "base/file_names.h"

#include "base/visible_name.h"

#include <QRegularExpression>
#include <algorithm>

namespace ruvo {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.isSpace(); }

// Windows takes these as devices alone or before a dot, also with blanks before that dot; the
// ports count superscript digits too.
bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(
        QStringLiteral(
            "^(con|prn|aux|nul|com[1-9\u00B9\u00B2\u00B3]|lpt[1-9\u00B9\u00B2\u00B3]|conin\\$|conout\\$) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return reserved.match(name).hasMatch();
}

bool endsBadly(QChar c) { return c == QLatin1Char('.') || isBlank(c); }

// The short extension kept when a name is cut: from the last dot, when that is not the first
// character and the part is at most 12 characters.
QString keptExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 12)
        return name.mid(dot);
    return {};
}

// A stem cut short, put back together with its extension: no blank or dot left at the end, and
// never a device name. A cut that makes one ("con" and blanks before ".txt") gets "_" in front,
// for which the stem gives up a trailing blank, so the name still fits.
QString joinCut(QString stem, const QString &ext)
{
    if (ext.isEmpty()) {
        while (!stem.isEmpty() && endsBadly(stem.back()))
            stem.chop(1);
    }
    if (!isReservedDeviceName(stem + ext))
        return stem + ext;
    if (!stem.isEmpty() && isBlank(stem.back()))
        stem.chop(1);
    return QLatin1Char('_') + stem + ext;
}

} // namespace

QString fileSystemSafeName(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : visibleName(name)) {
        const char16_t u = c.unicode();
        const bool bad = u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/' || u == u'\\' || u == u'|'
                         || u == u'?' || u == u'*';
        out.append(bad ? QLatin1Char('_') : c);
    }
    out = out.trimmed();
    qsizetype end = out.size();
    while (end > 0 && endsBadly(out[end - 1]))
        --end;
    out.truncate(end);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = fallback;
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    // A cut ends the name as the rules above do (see joinCut); only a name cut down to nothing
    // is left to fall back.
    out = capFileNameBytes(capFileName(out, kSafeFileNameMax), kFileNameMaxBytes);
    return out.isEmpty() ? fallback : out;
}

QString capFileName(const QString &name, int maxUnits)
{
    if (name.size() <= maxUnits)
        return name;
    const QString ext = keptExtension(name);
    QString stem = name.left(std::max<qsizetype>(0, maxUnits - ext.size()));
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1); // never half a character
    return joinCut(stem, ext);
}

QString capFileNameBytes(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const QString ext = keptExtension(name);
    const qsizetype room = maxBytes - ext.toUtf8().size();
    QString stem = name.left(name.size() - ext.size());
    // Whole characters off the end until the stem fits.
    qsizetype bytes = stem.toUtf8().size();
    while (!stem.isEmpty() && bytes > room) {
        const qsizetype cut = stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1;
        bytes -= stem.right(cut).toUtf8().size();
        stem.chop(cut);
    }
    return joinCut(stem, ext);
}

} // namespace ruvo
