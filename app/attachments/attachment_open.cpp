/*
 * Opens an attachment in another program by way of a copy on disk. The extension is looked up in a
 * fixed table, and a kind not listed there stops openAttachment before anything is written. A copy
 * from an earlier open is reused when its length and digest agree with the mark beside it;
 * otherwise the bytes are loaded, written and marked anew. Only then does the file's URL go to the
 * launcher. Checking and writing run on worker threads while the coroutine waits.
 */
#include "attachments/attachment_open.h"

#include "base/file_names.h"
#include "base/async.h"
#include "platform/private_files.h"
#include "platform/url_launcher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace ruvo {

namespace {

const QString kWrittenMark = QStringLiteral(".ruvo-written");

// Gives each pair of origin and user its own folder, named by the first 16 hex digits of a
// SHA-256. The newline keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would share
// a key.
QString accountFolder(const OpenPlace &place)
{
    const QByteArray key = (place.origin + QLatin1Char('\n') + place.userId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QString safeOpenName(const Attachment &attachment, const AttachmentOpenKind &kind)
{
    QString name =
        fileSystemSafeName(attachmentDownloadName(attachment, true), QStringLiteral("file.") + kind.extension);
    // The test ignores case, so "Report.PDF" keeps its name, while "report" of kind pdf becomes
    // "report.pdf".
    if (!name.toLower().endsWith(QLatin1Char('.') + kind.extension))
        name += QLatin1Char('.') + kind.extension;
    // The copy is written beside its place as name + ".part", which must fit a file system too.
    return capFileNameBytes(name, kFileNameMaxBytes - int(qstrlen(".part")));
}

// The name is part of the mark, so a mark written for one name doesn't vouch for a file of another
// name in the same folder.
QByteArray markFor(const QString &name, const QByteArray &sha) { return name.toUtf8() + '\n' + sha.toHex() + '\n'; }

// The copy at path is the one we wrote: its length, and its content's digest as the mark beside it
// recorded. Runs on a worker thread.
bool verifiedCopy(QString folder, QString name, qint64 size)
{
    const QString path = folder + QLatin1Char('/') + name;
    // The length is compared first, so a copy of another length is refused without reading or
    // hashing it.
    if (platform::ownRegularFileSize(path) != size)
        return false;
    const std::optional<QByteArray> mark = platform::readOwnFile(folder + QLatin1Char('/') + kWrittenMark, 4096);
    if (!mark)
        return false;
    const std::optional<QByteArray> bytes = platform::readOwnFile(path, kAttachmentMaxBytes);
    // The length is checked again on the bytes read, since the file can change between the two
    // calls.
    if (!bytes || bytes->size() != size)
        return false;
    return *mark == markFor(name, QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256));
}

// Writes the copy and the mark that vouches for it (up to 100 MiB, synced, and hashed): on a worker
// thread. False when the copy could not be written.
bool writeCopy(QString folder, QString name, QByteArray bytes)
{
    // The old mark goes first, so a failure below never vouches for a half-replaced copy.
    const QString markPath = folder + QLatin1Char('/') + kWrittenMark;
    if (platform::ownRegularFileSize(markPath))
        QFile::remove(markPath);
    if (!platform::writeFileReplacing(folder + QLatin1Char('/') + name, bytes))
        return false;
    // The result is ignored because the copy itself is already in place. Without its mark it can
    // still be opened now, and the next open fails the check and loads it again.
    platform::writeFileReplacing(markPath, markFor(name, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
    return true;
}

} // namespace

// Extensions must be in lower case here, since the lookup lowers the name's ending before
// comparing. The list is built on the first call, and the reference stays valid afterwards.
const QList<std::pair<QString, QString>> &attachmentOpenTable()
{
    static const QList<std::pair<QString, QString>> table = {
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("odt"), QStringLiteral("application/vnd.oasis.opendocument.text")},
        {QStringLiteral("ods"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")},
        {QStringLiteral("odp"), QStringLiteral("application/vnd.oasis.opendocument.presentation")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
    };
    return table;
}

std::optional<AttachmentOpenKind> attachmentOpenKind(const Attachment &attachment)
{
    const QString name = attachmentDownloadName(attachment, true);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Photo.JPG" gives "jpg", and "a.tar.gz" gives "gz", which is not listed. Without a dot the
    // index is -1, so mid(0) takes the whole name: "pdf" counts as pdf, and safeOpenName then
    // makes it "pdf.pdf".
    const QString ext = name.mid(dot + 1).toLower();
    for (const auto &[e, mime] : attachmentOpenTable())
        if (e == ext)
            return AttachmentOpenKind{e, mime};
    return std::nullopt;
}

// Repeats the folder layout and naming of openAttachmentFile without creating folders; the two
// must change together.
QString attachmentOpenPath(const OpenPlace &place, const Attachment &attachment, const AttachmentOpenKind &kind)
{
    return place.base.value_or(QString()) + QStringLiteral("/ruvo-open/") + accountFolder(place) + QLatin1Char('/')
           + fileSystemSafeName(attachment.id(), QStringLiteral("file")) + QLatin1Char('/')
           + safeOpenName(attachment, kind);
}

// False means the kind is not listed or the file was not handed over; failures to prepare the copy
// arrive as OpenFileError.
QCoro::Task<bool> openAttachment(Attachment attachment, AttachmentLoader loader, OpenPlace place)
{
    const std::optional<AttachmentOpenKind> kind = attachmentOpenKind(attachment);
    if (!kind)
        co_return false;
    QCoro::Task<bool> opening = openAttachmentFile(attachment, *kind, std::move(loader), std::move(place));
    co_return co_await std::move(opening);
}

// The parameters are taken by value so that they live in the coroutine across its waits.
QCoro::Task<bool> openAttachmentFile(Attachment attachment, AttachmentOpenKind kind, AttachmentLoader loader,
                                     OpenPlace place)
{
    if (!place.base)
        throw OpenFileError{};
    // A folder for each attachment id keeps two attachments with the same file name apart, and
    // gives each its own mark.
    const QString relative = QStringLiteral("ruvo-open/") + accountFolder(place) + QLatin1Char('/')
                             + fileSystemSafeName(attachment.id(), QStringLiteral("file"));
    const std::optional<QString> folder = platform::makePrivateDirs(*place.base, relative);
    if (!folder)
        throw OpenFileError{};
    const QString name = safeOpenName(attachment, kind);
    const QString path = *folder + QLatin1Char('/') + name;

    QFuture<bool> checking = QtConcurrent::run(verifiedCopy, *folder, name, attachment.size());
    QCoro::Task<bool> checked = awaitFuture(checking);
    const bool reuse = co_await std::move(checked);
    if (!reuse) {
        // The loader runs only when no verified copy exists, so a repeated open needs no second
        // load. An exception from it passes to the caller before the old copy or mark is touched.
        QCoro::Task<QByteArray> loading = loader();
        const QByteArray bytes = co_await std::move(loading);
        QFuture<bool> writing = QtConcurrent::run(writeCopy, *folder, name, bytes);
        QCoro::Task<bool> waiting = awaitFuture(writing);
        const bool written = co_await std::move(waiting);
        if (!written)
            throw OpenFileError{};
    }
    // Without a launcher no program can take the file.
    if (!place.launcher)
        co_return false;
    QCoro::Task<bool> handing = place.launcher->openExternal(QUrl::fromLocalFile(path));
    co_return co_await std::move(handing);
}

} // namespace ruvo
