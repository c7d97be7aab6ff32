/*
 * Takes a file from a multipart request, keeps its bytes in memory and hands them back to members
 * who may see them. The bytes sit in m_bytes under the id that the conversations domain gives the
 * record, so a file is usable only while both halves exist. Deleting drops the bytes and notes the
 * id in m_deleted, while the record itself is left alone. The routes at the end parse the request
 * and leave the checks to upload, download and remove, which refuse by throwing ApiError.
 */
#include "workspace/domains/attachments.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/transport/http.h"

#include <QSet>

namespace ruvo::testing {

namespace {

const QString kNotFound = QStringLiteral("This file is not available.");

struct FilePart {
    QString name;
    QByteArray bytes;
};

// The value of a quoted header parameter, backslash escapes undone; nullopt when absent.
std::optional<QByteArray> quotedParam(const QByteArray &header, const QByteArray &key)
{
    // The search includes the equals sign and opening quote, so an unquoted value counts as
    // absent. With key "name" found at 10, the value starts at 10 + 4 + 2 = 16.
    const qsizetype at = header.indexOf(key + "=\"");
    if (at < 0)
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = at + key.size() + 2; i < header.size(); ++i) {
        const char c = header[i];
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value.
        if (c == '\\' && i + 1 < header.size()) {
            out += header[++i];
            continue;
        }
        if (c == '"')
            return out;
        out += c;
    }
    // The header ended before a closing quote; a cut-off value is treated like a missing one.
    return std::nullopt;
}

// The "file" part of a multipart/form-data body; a 400 when there is none.
FilePart filePart(const QByteArray &contentType, const QByteArray &body)
{
    const ApiError malformed(400, QStringLiteral("Send the file as multipart form data."));
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        throw malformed;
    const qsizetype b = contentType.indexOf("boundary=");
    if (b < 0)
        throw malformed;
    // Parameters after the boundary are cut at the next semicolon, and quotes around it are
    // dropped, since the body carries the bare text.
    QByteArray boundary = contentType.mid(b + 9).split(';').value(0).trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            throw malformed;
        const QByteArray head = body.mid(pos, headEnd - pos);
        const qsizetype contentStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the file's bytes. Bytes that end in a line break of their own
        // keep that one.
        const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            throw malformed;
        if (quotedParam(head, "name") == QByteArray("file")) {
            const auto filename = quotedParam(head, "filename");
            if (!filename)
                throw malformed;
            return FilePart{QString::fromUtf8(*filename), body.mid(contentStart, next - contentStart)};
        }
        // Skips just the line break, so pos is at the delimiter itself, where the top of the loop
        // expects it.
        pos = next + 2;
    }
    throw malformed;
}

// What the server makes of the first bytes: the image flag the client shows previews for.
QString sniffType(const QString &name, const QByteArray &bytes)
{
    // Content is tested before the name: PNG bytes named "notes.txt" are still image/png.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("%PDF-"))
        return QStringLiteral("application/pdf");
    // RIFF also opens other formats, such as AVI and WebP, so the name has to agree.
    if (name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) && bytes.startsWith("RIFF"))
        return QStringLiteral("audio/wav");
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return QStringLiteral("text/plain");
    return QStringLiteral("application/octet-stream");
}

} // namespace

// An upload the domain takes must get through the transport, which otherwise closes on it unanswered.
static_assert(HttpConnection::kMaxBodyBytes > AttachmentsDomain::kMaxBytes + 64 * 1024);

AttachmentsDomain::AttachmentsDomain(WorkspaceState &state)
    : Domain(state), m_conversations(state.get<ConversationsDomain>())
{}

// Access is checked first, so someone outside the conversation gets a 404 whatever the file is.
// Exactly kMaxBytes is still accepted; one byte more is a 413 and an empty file a 400.
QString AttachmentsDomain::upload(const QString &userId, const QString &channelId, const QString &name,
                                  const QByteArray &bytes)
{
    if (!m_conversations.canAccess(userId, channelId))
        throw ApiError(404, QStringLiteral("Conversation not found."));
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        throw ApiError(bytes.isEmpty() ? 400 : 413, QStringLiteral("Choose a file between 1 byte and 100 MB."));
    if (name.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("The file needs a name."));
    // The record comes first because its new id is the key for the bytes.
    const QString id = m_conversations.addAttachment(channelId, userId, name, sniffType(name, bytes), bytes.size());
    m_bytes.insert(id, bytes);
    return id;
}

std::optional<QByteArray> AttachmentsDomain::content(const QString &attachmentId) const
{
    if (m_deleted.contains(attachmentId))
        return std::nullopt;
    const auto it = m_bytes.constFind(attachmentId);
    if (it == m_bytes.constEnd())
        return std::nullopt;
    return *it;
}

// The id must have a record, as the pointer is used unchecked; the upload route passes one just
// created. Width and height are sent as 0 because the image is not decoded here.
json::Object AttachmentsDomain::recordJson(const QString &attachmentId) const
{
    const AttachmentRec *a = m_conversations.findAttachment(attachmentId);
    json::Object o;
    o["id"] = json::value(a->id);
    o["name"] = json::value(a->name);
    o["content_type"] = json::value(a->contentType);
    o["size"] = a->size;
    o["is_image"] = a->contentType.startsWith(QLatin1String("image/"));
    o["width"] = 0;
    o["height"] = 0;
    o["created_at"] = json::value(iso(a->createdUs));
    return o;
}

// Unknown, deleted, inaccessible and someone else's unsent files all give the same 404, so the
// answer does not reveal which case it was. contentType is written only on success.
QByteArray AttachmentsDomain::download(const QString &userId, const QString &attachmentId,
                                       QByteArray *contentType) const
{
    const AttachmentRec *a = m_conversations.findAttachment(attachmentId);
    const auto bytes = content(attachmentId);
    // A draft's file is its uploader's until a message names it.
    if (!a || !bytes || !m_conversations.canAccess(userId, a->channelId)
        || (a->messageId.isEmpty() && a->uploaderId != userId))
        throw ApiError(404, kNotFound);
    *contentType = a->contentType.toUtf8();
    return *bytes;
}

// Only the uploader can delete, and only while no message names the file. A second delete of the
// same id is a 404, because the mark in m_deleted outlives the bytes.
void AttachmentsDomain::remove(const QString &userId, const QString &attachmentId)
{
    const AttachmentRec *a = m_conversations.findAttachment(attachmentId);
    if (!a || m_deleted.contains(attachmentId) || a->uploaderId != userId)
        throw ApiError(404, kNotFound);
    if (!a->messageId.isEmpty())
        throw ApiError(409, QStringLiteral("This file belongs to a message."));
    m_deleted.insert(attachmentId);
    m_bytes.remove(attachmentId);
}

void AttachmentsDomain::addRoutes(ApiRouter &r)
{
    // The body is parsed before upload checks access, so a malformed form is a 400 even for a
    // conversation the member cannot see.
    r.add("POST", "/api/channels/{}/attachments", ApiRouter::SignedIn, [this](ApiCall &c) {
        const FilePart part = filePart(c.request.header("Content-Type"), c.request.body);
        const QString id = upload(c.userId, c.params[0], part.name, part.bytes);
        return jsonResponse(recordJson(id), 201);
    });
    r.add("GET", "/api/attachments/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        HttpResponse response;
        response.body = download(c.userId, c.params[0], &response.contentType);
        // Without inline=1 the header makes a browser save the file rather than show it.
        if (c.query(QStringLiteral("inline")) != QStringLiteral("1"))
            response.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment")));
        return response;
    });
    r.add("DELETE", "/api/attachments/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        remove(c.userId, c.params[0]);
        return jsonResponse(wrap("deleted", true));
    });
}

} // namespace ruvo::testing
