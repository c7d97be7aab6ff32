/*
 * Reads and writes attachment records and answers the questions asked about them: whether one is
 * WAV audio, how to show its size, what to call its download and whether a draft's files are too
 * old to send. Parsing cleans the name once, so later uses of name(), such as the download name
 * and the expiry text, start from the cleaned form. The creation time is optional, and the age
 * check depends on it.
 */
#include "server/attachment.h"

#include "base/visible_name.h"

#include <cmath>

namespace ruvo {

Attachment Attachment::fromJson(const json::Object &o)
{
    Data d;
    d.id = json::requireString(o, "id");
    // Shown in messages and used for files on disk: no character may hide or reorder the rest.
    d.name = visibleName(json::requireString(o, "name"));
    d.contentType = json::stringOr(o, "content_type", QStringLiteral("application/octet-stream"));
    const json::Value *size = json::find(o, "size");
    // A missing size and one that is not an integer both end up empty here, so the single check
    // below rejects either.
    const auto bytes = size ? json::asInteger(*size) : std::nullopt;
    if (!bytes)
        json::typeError("size", "an integer");
    d.size = *bytes;
    d.isImage = json::flag(o, "is_image");
    d.width = json::intOr(o, "width", 0);
    d.height = json::intOr(o, "height", 0);
    // Text that does not parse leaves the time empty, and the expiry check then skips this
    // attachment.
    if (const auto created = json::optString(o, "created_at"))
        d.createdAt = parseIso8601(*created);
    return Attachment(std::move(d));
}

json::Object Attachment::toJson() const
{
    json::Object o;
    o["id"] = json::value(d.id);
    o["name"] = json::value(d.name);
    o["content_type"] = json::value(d.contentType);
    o["size"] = d.size;
    o["is_image"] = d.isImage;
    o["width"] = d.width;
    o["height"] = d.height;
    // An absent time leaves the key out altogether, with no null written.
    if (d.createdAt)
        o["created_at"] = json::value(Timestamp::fromUs(d.createdAt->us, true).toIso8601());
    return o;
}

bool Attachment::isVoiceAudio() const
{
    // Drops parameters and letter case before comparing: "Audio/WAV; rate=8000" becomes
    // "audio/wav" and matches.
    const QString type = d.contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("audio/wave") || type == QLatin1String("audio/wav")
           || type == QLatin1String("audio/x-wav") || type == QLatin1String("audio/vnd.wave");
}

QString attachmentSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1'048'576)
        return QString::number(double(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
    // Kilobytes round up, so 1024 bytes give "1 KB" and 1025 give "2 KB". Megabytes above round to
    // one decimal: 1,572,864 bytes give "1.5 MB".
    return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString attachmentDownloadName(const Attachment &attachment, bool withExtension)
{
    const QString &name = attachment.name();
    if (!withExtension)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start or end does not mark an extension, so ".env" of type image/png
    // becomes ".env.png".
    if (dot > 0 && dot < name.size() - 1)
        return name;
    const QString type = attachment.contentType().section(QLatin1Char(';'), 0, 0);
    QString ext = QStringLiteral("bin");
    if (type == QLatin1String("image/png"))
        ext = QStringLiteral("png");
    else if (type == QLatin1String("image/jpeg"))
        ext = QStringLiteral("jpg");
    else if (type == QLatin1String("application/pdf"))
        ext = QStringLiteral("pdf");
    else if (type == QLatin1String("text/plain"))
        ext = QStringLiteral("txt");
    return name + QLatin1Char('.') + ext;
}

std::optional<QString> expiredDraftAttachmentError(const QList<Attachment> &attachments, const Clock &clock)
{
    // Read once, so that all attachments are judged against the same moment.
    const qint64 now = clock.nowUs();
    for (const Attachment &a : attachments) {
        if (!a.createdAt())
            continue;
        // Saturating: a creation time far in the past must not wrap the age negative.
        qint64 age = 0;
        if (__builtin_sub_overflow(now, a.createdAt()->us, &age))
            age = a.createdAt()->us < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        // An age equal to the limit already counts as expired. Only the first expired attachment
        // in list order is reported.
        if (age >= kDraftAttachmentMaxAgeUs)
            return a.name() + QStringLiteral(" has expired. Remove it and attach the file again before sending.");
    }
    return std::nullopt;
}

} // namespace ruvo
