#pragma once
// A file on the workspace server that belongs to a message or to a draft. Built only from server
// JSON; drafts and the outbox store it in the form toJson writes.

#include "base/clock.h"
#include "base/json.h"
#include "base/time.h"

#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

class Attachment {
public:
    struct Data {
        QString id{};
        QString name{};
        QString contentType = QStringLiteral("application/octet-stream");
        qint64 size = 0;
        qint64 width = 0;
        qint64 height = 0;
        bool isImage = false;
        std::optional<Timestamp> createdAt{};
    };

    Attachment() = default;
    explicit Attachment(Data data) : d(std::move(data)) {}

    // Throws json::ParseError for a missing id, name or size, or a value of the wrong type. The name
    // is kept as visibleName makes it (each hidden character as "_").
    static Attachment fromJson(const json::Object &o);
    // Keys in the order id, name, content_type, size, is_image, width, height[, created_at in UTC].
    json::Object toJson() const;

    const QString &id() const { return d.id; }
    const QString &name() const { return d.name; }
    const QString &contentType() const { return d.contentType; }
    qint64 size() const { return d.size; }
    qint64 width() const { return d.width; }
    qint64 height() const { return d.height; }
    bool isImage() const { return d.isImage; }
    const std::optional<Timestamp> &createdAt() const { return d.createdAt; }
    const Data &data() const { return d; }

    // A voice recording: the content type before ";", trimmed and lower-cased, is a WAV type.
    bool isVoiceAudio() const;

private:
    Data d;
};

inline constexpr qint64 kAttachmentMaxBytes = 104'857'600;
inline constexpr qint64 kDraftAttachmentMaxAgeUs = 604'800'000'000; // 7 days

// "0 B", "2 KB", "1.0 MB": the size text of every file chip, card and list.
QString attachmentSize(qint64 bytes);
// The name for writing the file to disk; with an extension chosen by content type when the name
// has none.
QString attachmentDownloadName(const Attachment &attachment, bool withExtension);
// The text that blocks sending a draft holding a file uploaded 7 days ago or earlier, or nullopt.
std::optional<QString> expiredDraftAttachmentError(const QList<Attachment> &attachments, const Clock &clock);

} // namespace ruvo
