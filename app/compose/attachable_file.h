#pragma once
// A file to attach: what every producer (the open dialog, drops, paste, sharing, voice) hands the
// draft's attachment controller. Files on this device are read from their path in chunks; bytes
// already in memory are one chunk.

#include "server/attachment_api.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvo {

class AttachableFile {
public:
    virtual ~AttachableFile() = default;
    // Shown in the strip and sent as the upload's file name.
    virtual QString name() const = 0;
    // The length when it is known without reading anything.
    virtual std::optional<qint64> lengthSync() const { return std::nullopt; }
    // The length, asking the file system when needed; nullopt when it cannot be found out.
    virtual QCoro::Task<std::optional<qint64>> length() = 0;
    // The content in chunks; reading fails with StorageError when the file cannot be read.
    virtual ChunkSourcePtr openRead() = 0;
    virtual QCoro::Task<QByteArray> readAsBytes() = 0;
};
using AttachableFilePtr = std::shared_ptr<AttachableFile>;
using AttachableFiles = QList<AttachableFilePtr>;

// A file on this device (chosen in the open dialog, dropped, pasted). Its name is the path's base
// name, never the path.
class LocalAttachableFile : public AttachableFile {
public:
    static constexpr qint64 kChunkBytes = 256 * 1024;

    explicit LocalAttachableFile(QString path, std::optional<qint64> knownLength = std::nullopt);
    const QString &path() const { return m_path; }

    QString name() const override;
    QCoro::Task<std::optional<qint64>> length() override;
    ChunkSourcePtr openRead() override;
    QCoro::Task<QByteArray> readAsBytes() override;

private:
    QString m_path;
    std::optional<qint64> m_knownLength;
};

// Bytes in memory under a given name (a pasted image, a forwarded attachment).
class BytesAttachableFile : public AttachableFile {
public:
    BytesAttachableFile(QString name, QByteArray bytes) : m_name(std::move(name)), m_bytes(std::move(bytes)) {}

    QString name() const override { return m_name; }
    std::optional<qint64> lengthSync() const override { return m_bytes.size(); }
    QCoro::Task<std::optional<qint64>> length() override;
    ChunkSourcePtr openRead() override { return bytesChunkSource(m_bytes); }
    QCoro::Task<QByteArray> readAsBytes() override;

private:
    QString m_name;
    QByteArray m_bytes;
};

// The system's open-files dialog: answers the chosen paths, empty when cancelled.
class AttachmentFileDialog {
public:
    virtual ~AttachmentFileDialog() = default;
    virtual QCoro::Task<QStringList> chooseFiles(QString title) = 0;
};

inline const QString kAttachmentDialogTitle = QStringLiteral("Share with this conversation");

// The open dialog titled "Share with this conversation", several files of any type; cancelling
// gives an empty list.
QCoro::Task<AttachableFiles> pickAttachmentFiles(AttachmentFileDialog &dialog);

} // namespace ruvo
