#include "attachments/file_names.h"

#include <QRegularExpression>

namespace ruvo {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.isSpace(); }

bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::DotMatchesEverythingOption);
    return reserved.match(name).hasMatch();
}

} // namespace

QString fileSystemSafeName(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool bad = u < 0x20 || u == 0x7F || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/'
                         || u == u'\\' || u == u'|' || u == u'?' || u == u'*';
        out.append(bad ? QLatin1Char('_') : c);
    }
    out = out.trimmed();
    qsizetype end = out.size();
    while (end > 0 && (out[end - 1] == QLatin1Char('.') || isBlank(out[end - 1])))
        --end;
    out.truncate(end);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = fallback;
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    if (out.size() > kSafeFileNameMax) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        QString ext;
        if (dot > 0 && out.size() - dot <= 12)
            ext = out.mid(dot);
        QString stem = out.left(kSafeFileNameMax - ext.size());
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1); // never half a character
        out = stem + ext;
    }
    return out;
}

} // namespace ruvo
