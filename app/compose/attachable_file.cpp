#include "compose/attachable_file.h"

#include "base/errors.h"

#include <QFile>
#include <QFileInfo>

namespace ruvo {

namespace {

// Only a regular file is read: opening a pipe or a device could wait for ever for a writer, and
// reading one never ends.
bool openRegular(QFile &file)
{
    // isFile follows a link and is false for pipes, sockets and devices.
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

// Reads one chunk at a time; the file stays open only while it is being read.
class FileChunkSource : public ChunkSource {
public:
    explicit FileChunkSource(QString path) : m_file(std::move(path)) {}
    std::optional<QByteArray> next() override
    {
        if (m_done)
            return std::nullopt;
        if (!m_file.isOpen() && !openRegular(m_file))
            throw StorageError(QStringLiteral("The file could not be opened."));
        const QByteArray chunk = m_file.read(LocalAttachableFile::kChunkBytes);
        if (chunk.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                throw StorageError(QStringLiteral("The file could not be read."));
            m_done = true;
            m_file.close();
            return std::nullopt;
        }
        return chunk;
    }
    void cancel() override
    {
        m_done = true;
        m_file.close();
    }

private:
    QFile m_file;
    bool m_done = false;
};

} // namespace

LocalAttachableFile::LocalAttachableFile(QString path, std::optional<qint64> knownLength)
    : m_path(std::move(path)), m_knownLength(knownLength)
{}

QString LocalAttachableFile::name() const { return QFileInfo(m_path).fileName(); }

QCoro::Task<std::optional<qint64>> LocalAttachableFile::length()
{
    if (m_knownLength)
        co_return m_knownLength;
    const QFileInfo info(m_path);
    if (!info.exists() || !info.isFile())
        co_return std::nullopt;
    co_return info.size();
}

ChunkSourcePtr LocalAttachableFile::openRead() { return std::make_unique<FileChunkSource>(m_path); }

QCoro::Task<QByteArray> LocalAttachableFile::readAsBytes()
{
    QFile file(m_path);
    if (!openRegular(file))
        throw StorageError(QStringLiteral("The file could not be opened."));
    co_return file.readAll();
}

QCoro::Task<std::optional<qint64>> BytesAttachableFile::length() { co_return m_bytes.size(); }

QCoro::Task<QByteArray> BytesAttachableFile::readAsBytes() { co_return m_bytes; }

QCoro::Task<AttachableFiles> pickAttachmentFiles(AttachmentFileDialog &dialog)
{
    QCoro::Task<QStringList> choosing = dialog.chooseFiles(kAttachmentDialogTitle);
    const QStringList paths = co_await std::move(choosing);
    AttachableFiles files;
    for (const QString &path : paths)
        files.push_back(std::make_shared<LocalAttachableFile>(path));
    co_return files;
}

} // namespace ruvo
