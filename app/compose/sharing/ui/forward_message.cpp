/*
 * Forwards one message through the send-to sheet: it refuses a message that is too large, awaits
 * the sheet and then tells where the message went. The caller gets the sheet's result, or nullopt
 * when nothing was sent.
 */
#include "compose/sharing/ui/forward_message.h"

#include "base/guard.h"
#include "compose/sharing/forwarding.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace ruvo {

QCoro::Task<std::optional<SendToResult>> forwardMessage(QWidget *context, RuvoApi &api, Message message,
                                                        MessageOutbox &outbox)
{
    if (!context)
        co_return std::nullopt;
    if (forwardTooLarge(message)) {
        if (SnackBarHost *bars = scopeOf<SnackBarHost>(context))
            bars->showSnackBar(kForwardTooLarge, SnackBarHost::standardDuration);
        co_return std::nullopt;
    }
    const QPointer<QWidget> asking(context);
    QCoro::Task<std::optional<SendToResult>> showing =
        showSendToSheet(context, api, outbox, forwardRequest(api, message));
    const std::optional<SendToResult> result = co_await std::move(showing);
    // The widget may be gone or hidden once the sheet closes, so the snack bar host is looked up
    // only now; without it the notice is skipped but the result is still returned.
    if (result && asking && asking->isVisible())
        if (SnackBarHost *bars = scopeOf<SnackBarHost>(asking))
            bars->showSnackBar(sentNotice(SendToKind::forward, result->channels), SnackBarHost::standardDuration);
    co_return result;
}

} // namespace ruvo
