#pragma once
// A copy of a message sent on to other conversations: a new message by the forwarding user whose
// body names the original author, with that message's files downloaded again and uploaded anew to
// each conversation. All files of one forward are held in memory, so their total is bounded.

#include "compose/sharing/send_to.h"
#include "server/api_models.h"

#include <QHash>
#include <QPointer>
#include <memory>

namespace ruvo {

class RuvoApi;

inline constexpr qint64 kForwardMaxBytes = 209'715'200;
inline const QString kForwardTooLarge = QStringLiteral(
    "These files add up to more than 200 MB, too much to forward from here. Save them and attach them instead.");

// The comment (trimmed, when any), an empty line, then "Forwarded from <author>" and the
// forwarded text (trimmed) on the next line when it has any.
QString forwardBody(const Message &message, const QString &comment, const QString &authorName);
// The message's files add up (as their records say) to more than the forward limit.
bool forwardTooLarge(const Message &message);

// The files of one forward, downloaded one after another and kept for the life of the sheet, so
// that a retry downloads only what it has not got yet.
class ForwardDownloads {
public:
    // limit: the forward limit (smaller in tests).
    ForwardDownloads(RuvoApi &api, QList<Attachment> attachments, qint64 limit = kForwardMaxBytes);

    // Reports "Downloading <name>…" (or "… (<i> of <n>)…") before each file. Fails with the
    // download's failure, or with ApiException 413 and kForwardTooLarge when the bytes add up to
    // more than the limit (the cache is emptied then).
    // The frame holds downloads, so a sheet that goes away mid-download leaves nothing dangling.
    static QCoro::Task<AttachableFiles> prepare(std::shared_ptr<ForwardDownloads> downloads,
                                                std::function<void(const QString &)> status);
    int cached() const { return int(m_cache.size()); }

private:
    QPointer<RuvoApi> m_api;
    QList<Attachment> m_attachments;
    qint64 m_limit;
    QHash<QString, QByteArray> m_cache;
};

// The sheet's request for forwarding message (title "Forward message", caption "From <name>").
SendToRequest forwardRequest(RuvoApi &api, const Message &message);

} // namespace ruvo
