/*
 * Shared payloads are presented strictly one at a time. A change of the inbox's pending payload
 * leads to schedule(), which waits for a frame and starts present(); that takes the payload, shows
 * the sheet or a notice, releases the payload and calls schedule() again. m_scheduled covers the
 * wait for the frame and m_presenting the presentation itself, so a second run cannot start during
 * either. When the widget is destroyed in the middle, the destructor does the clean-up that
 * present() would have done.
 */
#include "compose/sharing/ui/share_in_listener.h"

#include "base/async.h"
#include "base/errors.h"
#include "base/guard.h"
#include "compose/outbox.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "kit/ui/modal.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "server/api.h"

#include <QVBoxLayout>

namespace ruvo {

ShareInListener::ShareInListener(Args args, QWidget *child, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_inbox(m_args.inbox), m_clock(*m_args.clock), m_child(child)
{
    setObjectName(QStringLiteral("share-in-listener"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    setFocusProxy(child);
    m_source = std::make_shared<const ChannelsSource>(m_args.channels);
    setShellChannelsSource(m_source);
    connect(&m_inbox->pending(), &ChangeNotifier::changed, this, &ShareInListener::schedule);
    // A payload may have come before the shell existed.
    schedule();
}

ShareInListener::~ShareInListener()
{
    clearShellChannelsSource(m_source);
    endMark();
    // A suspended present() holds its own pointer to the payload, so resetting this one does not
    // take the object away from it.
    if (m_current) {
        m_current->release();
        m_current.reset();
    }
    m_inbox->discardPending();
}

void ShareInListener::endMark()
{
    // Keeps beginPresenting() and stopPresenting() paired: whichever comes first, the end of
    // present() or the destructor, makes the call.
    if (!m_marked)
        return;
    m_marked = false;
    m_inbox->stopPresenting();
}

void ShareInListener::schedule()
{
    if (m_presenting || m_scheduled || !m_inbox->pending().value())
        return;
    m_scheduled = true;
    // The sheet opens over a built screen.
    afterNextFrame(this, [this] {
        // Cleared before present() starts; otherwise the schedule() at its end would return early
        // and later payloads would wait for good.
        m_scheduled = false;
        detach(present());
    });
    // Asks for a repaint, so that a next frame comes even on an idle screen.
    update();
}

QCoro::Task<> ShareInListener::notice(QString message, QString title)
{
    auto *panel = new DialogPanel(title);
    panel->setText(shareInNoticeBody(message));
    panel->addAction(QStringLiteral("OK"), true, ActionLook::filled, QStringLiteral("share-in-ok"));
    Route *route =
        openDialog(this, panel, DialogOptions{.barrierDismissible = false, .name = QStringLiteral("share-in-notice")});
    // Only "OK" closes it.
    route->setCanPop(false);
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
}

QCoro::Task<> ShareInListener::present()
{
    // Tested again because a frame has passed since schedule() looked.
    if (m_presenting || !m_inbox->pending().value())
        co_return;
    const Guard guard(this);
    SharedPayloadPtr payload = m_inbox->take();
    m_presenting = true;
    m_marked = true;
    m_inbox->beginPresenting();
    m_current = payload;
    bool sheetAnswered = false;
    bool failed = false;
    try {
        if (shareInExpired(payload->receivedAtUs, m_clock.nowUs())) {
            QCoro::Task<> telling = notice(share_in_texts::kExpired, share_in_texts::kTitle);
            co_await std::move(telling);
        } else if (payload->isEmpty()) {
            QCoro::Task<> telling = notice(emptyShareMessage(*payload), share_in_texts::kTitle);
            co_await std::move(telling);
        } else if (m_args.api && m_args.outbox) {
            SendToSheetOptions options;
            if (m_args.channels)
                options.channels = m_args.channels();
            options.sessionCurrent = [guard] { return guard.isCurrent(); };
            QCoro::Task<std::optional<SendToResult>> sending =
                showSendToSheet(this, *m_args.api, *m_args.outbox, shareInRequest(payload), std::move(options));
            const std::optional<SendToResult> result = co_await std::move(sending);
            if (result && guard) {
                // Set before the snack bar and the navigation: if either throws, the notice says
                // the content was sent, not that copying failed.
                sheetAnswered = true;
                if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
                    bars->showSnackBar(sentNotice(SendToKind::share, result->channels));
                if (result->channels.size() == 1 && m_args.openConversation)
                    m_args.openConversation(result->channels.first());
            }
        } else {
            throw StateError(QStringLiteral("no session to send with"));
        }
    } catch (...) {
        // C++ forbids co_await inside a handler, so the notice is shown after it.
        failed = true;
    }
    if (failed && guard) {
        QCoro::Task<> telling = sheetAnswered ? notice(share_in_texts::kUiFailed, share_in_texts::kSentTitle)
                                              : notice(share_in_texts::kCopyFailed, share_in_texts::kTitle);
        co_await std::move(telling);
    }
    payload->release();
    if (!guard)
        co_return;
    m_presenting = false;
    endMark();
    m_current.reset();
    // Picks up a payload that arrived meanwhile, for which schedule() had returned early; it must
    // follow the reset of m_presenting.
    schedule();
}

} // namespace ruvo
