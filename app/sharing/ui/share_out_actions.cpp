/*
 * Carries a share from the user's action to the message about its end. Each public task first
 * takes the snack bar host and the screen rectangle from the widget; then download gathers the
 * bytes, which shareLink does not need, and deliver hands everything to platformShare and tells
 * the outcome. The order matters: context is a plain pointer and the widget may be gone after the
 * first wait, so nothing later touches it. The host is held in a QPointer for the same reason.
 */
#include "sharing/ui/share_out_actions.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "sharing/share_out.h"
#include "base/text_trim.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "server/attachment_api.h"

#include <QPointer>

namespace ruvo {

namespace {

using Host = QPointer<SnackBarHost>;

void tell(const Host &host, const QString &text)
{
    if (host)
        host->showSnackBar(text, SnackBarHost::standardDuration);
}

std::optional<QRect> originOf(const QWidget *context, std::optional<QPoint> anchor)
{
    // A menu position is a single point, so it becomes a rectangle of 1 by 1. A widget without any
    // area gives no rectangle at all.
    if (anchor)
        return QRect(*anchor, QSize(1, 1));
    if (!context || context->size().isEmpty())
        return std::nullopt;
    return QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
}

// The files in memory, or none when the share cannot go on (the reason was told).
QCoro::Task<std::optional<QList<ShareItem>>> download(Host host, QPointer<RuvoApi> api, QList<Attachment> attachments)
{
    // An empty list lets the share go on with its text alone, while nullopt stops it; shareMessage
    // relies on the difference.
    if (attachments.isEmpty())
        co_return QList<ShareItem>{};
    // The recorded sizes are checked before anything is fetched. The received bytes are counted
    // again below, because a record may differ from its content.
    if (shareTooLarge(attachments)) {
        tell(host, share_texts::kTooLarge);
        co_return std::nullopt;
    }
    const int ticket = host ? host->showSnackBar(share_texts::preparing(attachments), kSharePreparingDuration) : 0;
    auto hidePreparing = [&host, ticket] {
        if (host && ticket)
            host->hideSnackBar(ticket);
    };
    QList<ShareItem> items;
    qint64 total = 0;
    std::exception_ptr failure;
    try {
        for (const Attachment &attachment : attachments) {
            // The api object may be destroyed while an earlier file is loading, so it is checked
            // before each one. Throwing sends this case through the same ending as a failed
            // download.
            if (!api)
                throw ApiException(0, share_texts::kPrepareFailed);
            QCoro::Task<QByteArray> loading = attachmentBytes(*api, attachment);
            QByteArray bytes = co_await std::move(loading);
            total += bytes.size();
            if (total > kMaxInMemoryShareBytes) {
                // This return bypasses the common call after the loop, so the progress message has
                // to be hidden here.
                hidePreparing();
                tell(host, share_texts::kTooLarge);
                co_return std::nullopt;
            }
            items.append({attachmentDownloadName(attachment, true), std::move(bytes), attachment.contentType()});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    hidePreparing();
    if (failure) {
        tell(host, failureMessageOf(failure).value_or(share_texts::kPrepareFailed));
        co_return std::nullopt;
    }
    co_return items;
}

QCoro::Task<> deliver(Host host, Services services, std::optional<QRect> anchor, std::optional<QString> text,
                      QList<ShareItem> files, int skippedFiles)
{
    // The text is copied, not moved, because the clipboard fallback below still needs it.
    QCoro::Task<platform::ShareOutcome> sharing = platformShare(services, std::move(files), anchor, text);
    const platform::ShareOutcome outcome = co_await std::move(sharing);
    switch (outcome) {
    case platform::ShareOutcome::shared:
        if (skippedFiles > 0)
            tell(host, share_texts::skipped(skippedFiles));
        break;
    case platform::ShareOutcome::dismissed:
        break;
    case platform::ShareOutcome::unavailable:
    case platform::ShareOutcome::failed:
        // A share that had both text and files falls back to the text alone; the sentence about
        // files is for shares without text.
        if (text && !text->isEmpty())
            tell(host, services.clipboard && services.clipboard->setText(*text) ? share_texts::kTextCopied
                                                                                : share_texts::kUnavailable);
        else
            tell(host, share_texts::kFilesUnavailable);
        break;
    }
}

} // namespace

bool platformCanShareFiles(const Services &services)
{
    return services.shareSheet && windowsVersionSharesFiles(services.shareSheet->osVersion());
}

bool canShareAttachment(const Attachment &, const Services &services) { return platformCanShareFiles(services); }

bool canShareMessage(const Message &message, const Services &services)
{
    return canShareMessage(message, platformCanShareFiles(services));
}

QCoro::Task<> shareMessage(QWidget *context, Services services, RuvoApi &api, Message message,
                           std::optional<QPoint> anchor)
{
    const Host host = context ? scopeOf<SnackBarHost>(context) : nullptr;
    const std::optional<QRect> origin = originOf(context, anchor);
    const QString text = trimText(message.body());
    QList<Attachment> offered;
    for (const Attachment &a : message.attachments())
        if (canShareAttachment(a, services))
            offered.append(a);
    // With two files, a text and a sheet that takes no files, offered is empty and skipped is 2:
    // the text goes out alone and deliver then tells about both files.
    const int skipped = int(message.attachments().size() - offered.size());
    QCoro::Task<std::optional<QList<ShareItem>>> loading = download(host, &api, offered);
    const std::optional<QList<ShareItem>> files = co_await std::move(loading);
    // A failed or oversized download stops the whole share, its text included.
    if (!files)
        co_return;
    if (text.isEmpty() && files->isEmpty())
        co_return;
    QCoro::Task<> delivering =
        deliver(host, services, origin, text.isEmpty() ? std::nullopt : std::optional<QString>(text), *files, skipped);
    co_await std::move(delivering);
}

QCoro::Task<> shareAttachment(QWidget *context, Services services, RuvoApi &api, Attachment attachment)
{
    const Host host = context ? scopeOf<SnackBarHost>(context) : nullptr;
    const std::optional<QRect> origin = originOf(context, std::nullopt);
    QCoro::Task<std::optional<QList<ShareItem>>> loading = download(host, &api, {attachment});
    const std::optional<QList<ShareItem>> files = co_await std::move(loading);
    if (!files || files->isEmpty())
        co_return;
    QCoro::Task<> delivering = deliver(host, services, origin, std::nullopt, *files, 0);
    co_await std::move(delivering);
}

QCoro::Task<> shareLink(QWidget *context, Services services, QString link)
{
    const Host host = context ? scopeOf<SnackBarHost>(context) : nullptr;
    // The link travels as text, so it lands on the clipboard when the sheet cannot take it.
    QCoro::Task<> delivering = deliver(host, services, originOf(context, std::nullopt), std::move(link), {}, 0);
    co_await std::move(delivering);
}

} // namespace ruvo
