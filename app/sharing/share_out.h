#pragma once
// Handing content to other applications: the file-name rules, the limit on what one share holds
// in memory, the version rule for sheets that take files, and the share's private folder, where
// each share writes into a random folder of its own so two shares never touch each other's files.

#include "base/clock.h"
#include "platform/services.h"
#include "platform/share_sheet.h"
#include "server/api_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ruvo {

inline constexpr int kMaxInMemoryShareMegabytes = 200;
inline constexpr qint64 kMaxInMemoryShareBytes = qint64(kMaxInMemoryShareMegabytes) * 1'048'576;

// One downloaded file to share.
struct ShareItem {
    QString name;
    QByteArray bytes;
    QString contentType;
};

namespace share_texts {
inline const QString kTooLarge =
    QStringLiteral("These files add up to more than 200 MB, too much to share from here. Use Save instead.");
inline const QString kPrepareFailed = QStringLiteral("The files could not be prepared. Try again.");
inline const QString kOneSkipped = QStringLiteral("One file cannot be shared from here. Use Save for it.");
inline const QString kTextCopied = QStringLiteral("Sharing is not available here. The text was copied instead.");
inline const QString kUnavailable = QStringLiteral("Sharing is not available here.");
inline const QString kFilesUnavailable = QStringLiteral("Sharing files is not available here. Use Save instead.");
// "Preparing report.pdf to share…" or "Preparing 3 files to share…".
QString preparing(const QList<Attachment> &attachments);
// "<n> files cannot be shared from here. Use Save for them." (the one-file sentence for 1).
QString skipped(int count);
} // namespace share_texts

// Whether a system of this version text takes files in its sheet: build 17763 or later, read from
// "Build <digits>" or else "10.0.<digits>"; a text with neither counts as yes.
bool windowsVersionSharesFiles(const QString &version);
// The names made unique without regard to case: a repeated name becomes "stem (n).ext" with the
// first n from 2 that is neither a given name nor one handed out, within 180 UTF-16 units.
QStringList uniqueShareFileNames(const QStringList &names);
// The message has a trimmed body, or a file while files can be shared.
bool canShareMessage(const Message &message, bool filesShareable);
// The records' sizes add up to more than the in-memory limit.
bool shareTooLarge(const QList<Attachment> &attachments);

// Writes the items under <private temp>/ruvo-share-out/<16 hex>/<position>/<safe unique name>
// after clearing old share folders; in memory only when there is no private temporary folder.
// Fails with StorageError when a file cannot be written.
QCoro::Task<QList<platform::ShareOfferFile>> writeShareOutFiles(QList<ShareItem> items, const Clock &clock);

// Offers the files and text to the services' sheet; any failure, writing included, is "failed",
// and without a sheet sharing is "unavailable".
QCoro::Task<platform::ShareOutcome> platformShare(Services services, QList<ShareItem> items,
                                                  std::optional<QRect> anchor, std::optional<QString> text);

} // namespace ruvo
