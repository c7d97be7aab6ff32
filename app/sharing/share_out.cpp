/*
 * Turns downloaded items into files another application can open and hands them to the system's
 * sheet. platformShare drives it: writeShareOutFiles first sweeps old folders, then makes the
 * names safe and unique, writes on a worker thread and returns the offers, and the sheet's outcome
 * goes back to the caller. The other functions are checks and texts for deciding beforehand what
 * can be shared and what to tell. The written folders stay on disk after a share, for a later
 * sweep to remove.
 */
#include "sharing/share_out.h"

#include "base/file_names.h"
#include "base/async.h"
#include "base/errors.h"
#include "base/url_encoding.h"
#include "sharing/share_out_cleanup.h"
#include "base/text_trim.h"
#include "platform/private_files.h"
#include "platform/private_temp.h"

#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace ruvo {

namespace share_texts {

QString preparing(const QList<Attachment> &attachments)
{
    if (attachments.size() == 1)
        return QStringLiteral("Preparing %1 to share…").arg(attachments.first().name());
    return QStringLiteral("Preparing %1 files to share…").arg(attachments.size());
}

QString skipped(int count)
{
    if (count == 1)
        return kOneSkipped;
    return QStringLiteral("%1 files cannot be shared from here. Use Save for them.").arg(count);
}

} // namespace share_texts

bool windowsVersionSharesFiles(const QString &version)
{
    static const QRegularExpression build(QStringLiteral("Build (\\d+)"));
    static const QRegularExpression ten(QStringLiteral("\\b10\\.0\\.(\\d+)"));
    // "Build" wins when a text holds both forms. For "10.0.17134" only the second pattern matches
    // and captures 17134, which is below 17763, so the answer is no.
    QRegularExpressionMatch m = build.match(version);
    if (!m.hasMatch())
        m = ten.match(version);
    if (!m.hasMatch())
        return true;
    bool ok = false;
    // Digits too large for qlonglong leave ok false and count as 0, so such a text means no,
    // unlike a text without a number.
    const qlonglong number = m.captured(1).toLongLong(&ok);
    return (ok ? number : 0) >= 17763;
}

QStringList uniqueShareFileNames(const QStringList &names)
{
    // Every given name is known up front, so a generated name cannot take one that comes later: of
    // "a.txt", "A.txt", "A (2).txt" the second becomes "A (3).txt" and the third keeps its name.
    QSet<QString> given;
    for (const QString &name : names)
        given.insert(name.toLower());
    QSet<QString> handedOut;
    QStringList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        const QString lower = name.toLower();
        if (!handedOut.contains(lower)) {
            handedOut.insert(lower);
            out.append(name);
            continue;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot in first place does not start an extension: a second ".env" becomes ".env (2)".
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString ext = dot > 0 ? name.mid(dot) : QString();
        for (qint64 n = 2;; ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            // Only the stem is shortened, so the number and the extension survive: with " (2)" and
            // ".txt" it keeps at most 172 units. The floor of 0 is needed because left() returns
            // the whole string for a negative count.
            QString cut = stem.left(std::max<qsizetype>(0, 180 - suffix.size() - ext.size()));
            // A cut between the two halves of a surrogate pair would leave invalid UTF-16, so the
            // lone first half goes too.
            if (!cut.isEmpty() && cut.back().isHighSurrogate())
                cut.chop(1);
            const QString candidate = cut + suffix + ext;
            const QString candidateLower = candidate.toLower();
            if (!given.contains(candidateLower) && !handedOut.contains(candidateLower)) {
                handedOut.insert(candidateLower);
                out.append(candidate);
                break;
            }
        }
    }
    return out;
}

bool canShareMessage(const Message &message, bool filesShareable)
{
    return !trimText(message.body()).isEmpty() || (filesShareable && !message.attachments().isEmpty());
}

bool shareTooLarge(const QList<Attachment> &attachments)
{
    qint64 total = 0;
    for (const Attachment &a : attachments) {
        // A negative size counts as 0 and cannot offset the other files. A sum of exactly
        // 209,715,200 bytes still passes.
        total += std::max<qint64>(0, a.size());
        if (total > kMaxInMemoryShareBytes)
            return true;
    }
    return false;
}

QCoro::Task<QList<platform::ShareOfferFile>> writeShareOutFiles(QList<ShareItem> items, const Clock &clock)
{
    QCoro::Task<> clearing = clearShareOutFiles(clock);
    co_await std::move(clearing);
    QStringList names;
    for (const ShareItem &item : items)
        names.append(fileSystemSafeName(item.name, QStringLiteral("file")));
    names = uniqueShareFileNames(names);
    auto write = [items, names]() -> std::optional<QList<platform::ShareOfferFile>> {
        QList<platform::ShareOfferFile> files;
        const std::optional<QString> temp = platform::privateTempDir();
        if (!temp) {
            // Here the bytes travel in the offer and the path is empty; for files on disk it is
            // the other way round.
            for (qsizetype i = 0; i < items.size(); ++i)
                files.append({QString(), names[i], items[i].contentType, items[i].bytes});
            return files;
        }
        const QString token = secureRandomHex(8);
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Any failure gives up the whole batch, so a share never offers only some of its
            // files.
            const std::optional<QString> dir =
                platform::makePrivateDirs(*temp, QStringLiteral("ruvo-share-out/%1/%2").arg(token).arg(i));
            if (!dir)
                return std::nullopt;
            const QString path = *dir + QLatin1Char('/') + names[i];
            if (!platform::writeFileReplacing(path, items[i].bytes))
                return std::nullopt;
            files.append({path, names[i], items[i].contentType, {}});
        }
        return files;
    };
    QCoro::Task<std::optional<QList<platform::ShareOfferFile>>> writing =
        awaitFuture(QtConcurrent::run(std::move(write)));
    const std::optional<QList<platform::ShareOfferFile>> written = co_await std::move(writing);
    // The worker reports a failed write as an empty optional; it becomes an exception only here,
    // on the awaiting side, and platformShare turns that into "failed".
    if (!written)
        throw StorageError(QStringLiteral("The files could not be written for sharing."));
    co_return *written;
}

QCoro::Task<platform::ShareOutcome> platformShare(Services services, QList<ShareItem> items,
                                                  std::optional<QRect> anchor, std::optional<QString> text)
{
    if (!services.shareSheet)
        co_return platform::ShareOutcome::unavailable;
    try {
        platform::ShareOffer offer{.text = std::move(text), .files = {}, .anchor = anchor};
        // A share of text alone writes nothing and so does not sweep old folders either.
        if (!items.isEmpty()) {
            QCoro::Task<QList<platform::ShareOfferFile>> writing =
                writeShareOutFiles(std::move(items), *services.clock);
            offer.files = co_await std::move(writing);
        }
        QCoro::Task<platform::ShareOutcome> sharing = services.shareSheet->share(std::move(offer));
        const platform::ShareOutcome outcome = co_await std::move(sharing);
        co_return outcome;
    } catch (...) {
        co_return platform::ShareOutcome::failed;
    }
}

} // namespace ruvo
