/*
 * Carries a file drag over a conversation row through to a finished send. A row's event filter
 * accepts the drag, lights the row and hands the dropped items to receive, which reads them and
 * passes the files to the nearest scope's callback. Scope and gate are looked up from the row's
 * widget on each check, so a row needs no wiring beyond attach and setChannel. sendDroppedFiles is
 * a separate step that checks files, opens the sheet and reports the result.
 */
#include "compose/sharing/ui/conversation_drop.h"

#include "base/async.h"
#include "base/guard.h"
#include "compose/sharing/dropped_files.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "compose/ui/file_drop_surface.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "compose/outbox.h"
#include "server/api.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace ruvo {

namespace {

// The foreground layer over a row while files hover over it: the accent at 8% and a 1 px outline.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget *row) : QWidget(row)
    {
        setObjectName(QStringLiteral("row-drop-highlight"));
        // Drags and clicks pass through to the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = RuvoContext::of(this).ruvo().accent;
        QColor fill = accent;
        fill.setAlphaF(0.08);
        p.setBrush(fill);
        p.setPen(QPen(accent, 1));
        // Inset by half a pixel, so the 1 px pen, centred on the path, stays inside the widget
        // instead of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

const char *const kRowDropName = "row-drop";

} // namespace

// ---- scope

ConversationDropScope::ConversationDropScope(QWidget *host, OnDrop onDrop) : QObject(host), m_onDrop(std::move(onDrop))
{
    provideScope<ConversationDropScope>(host, this);
}

ConversationDropScope *ConversationDropScope::maybeOf(const QWidget *widget)
{
    return scopeOf<ConversationDropScope>(widget);
}

QCoro::Task<> ConversationDropScope::drop(Channel channel, AttachableFiles files)
{
    // Without a callback the drop ends quietly; what the callback throws passes through to the
    // awaiting caller.
    if (!m_onDrop)
        co_return;
    QCoro::Task<> dropping = m_onDrop(std::move(channel), std::move(files));
    co_await std::move(dropping);
}

// ---- gate

ConversationDropGate::ConversationDropGate(QWidget *host, bool open) : QObject(host), m_host(host), m_open(open)
{
    provideScope<ConversationDropGate>(host, this);
}

void ConversationDropGate::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    // Binding each row to the channel it already has keeps its hover state and only recomputes the
    // highlight. A row still hovered when the gate closes goes dark and lights up again if it
    // reopens.
    if (m_host)
        for (ConversationRowDrop *row : m_host->findChildren<ConversationRowDrop *>())
            row->setChannel(row->channel());
}

bool ConversationDropGate::flag() const
{
    if (!m_open || !m_host)
        return false;
    // A host outside any route counts as current, so only the open flag decides there.
    const Route *route = Route::of(m_host);
    return !route || route->isCurrent();
}

bool ConversationDropGate::isOpen(const QWidget *widget)
{
    const ConversationDropGate *gate = scopeOf<ConversationDropGate>(widget);
    return !gate || gate->flag();
}

// ---- row

ConversationRowDrop::ConversationRowDrop(QWidget *row) : QObject(row), m_row(row), m_highlight(new DropHighlight(row))
{
    setObjectName(QString::fromLatin1(kRowDropName));
    row->setAcceptDrops(true);
    row->installEventFilter(this);
}

ConversationRowDrop *ConversationRowDrop::of(const QWidget *row)
{
    // Matches by type and not by name, because setChannel renames the object. Only direct children
    // count, so a drop helper on a widget nested in the row is not mistaken for this row's own.
    return row ? row->findChild<ConversationRowDrop *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ConversationRowDrop *ConversationRowDrop::attach(QWidget *row)
{
    if (ConversationRowDrop *found = of(row))
        return found;
    return new ConversationRowDrop(row);
}

void ConversationRowDrop::setChannel(const Channel &channel)
{
    const bool changed = channel.id() != m_channel.id();
    m_channel = channel;
    setObjectName(QStringLiteral("row-drop-") + channel.id());
    // A pooled row bound to another conversation forgets the drag over the old one.
    if (changed)
        m_hovering = false;
    syncHighlight();
}

bool ConversationRowDrop::routeIsCurrent() const
{
    const Route *route = Route::of(m_row);
    return (!route || route->isCurrent()) && ConversationDropGate::isOpen(m_row);
}

bool ConversationRowDrop::isEnabled() const
{
    // Worked out anew on each call, so a route change or a closed gate takes effect at the next
    // drag event without any signal. The empty id covers a row that has not been bound yet.
    return ConversationDropScope::maybeOf(m_row) && !m_busy && !m_channel.id().isEmpty() && routeIsCurrent();
}

bool ConversationRowDrop::isHighlighted() const { return m_hovering && isEnabled(); }

void ConversationRowDrop::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    syncHighlight();
}

void ConversationRowDrop::syncHighlight()
{
    // Hovering alone is not enough: a row that is busy or behind a closed gate stays dark. Call
    // this after changing any state that isHighlighted reads.
    const bool on = isHighlighted();
    m_highlight->setGeometry(m_row->rect());
    m_highlight->setVisible(on);
    if (on)
        m_highlight->raise();
    const QString hint = on ? kHintPrefix + conversationLabel(m_channel) : QString();
    // The accessible name doubles as a record of what was announced. The alert goes out once when
    // the highlight appears, not on every sync, and clearing the name when it goes off lets the
    // next hover announce again.
    if (m_highlight->accessibleName() != hint) {
        m_highlight->setAccessibleName(hint);
        if (on) {
            QAccessibleEvent live(m_highlight, QAccessible::Alert);
            QAccessible::updateAccessibility(&live);
        }
    }
}

void ConversationRowDrop::tell(const QString &text) const
{
    // A row that has been hidden or left behind by navigation says nothing, so no message turns up
    // over an unrelated page.
    if (!m_row->isVisible() || !routeIsCurrent())
        return;
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(m_row))
        bars->showSnackBar(text, SnackBarHost::standardDuration);
}

bool ConversationRowDrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_row)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        m_highlight->setGeometry(m_row->rect());
        break;
    case QEvent::DragEnter:
        // Returning true after ignoring keeps the event from the row itself, so a disabled row
        // refuses the drag in full.
        if (!isEnabled()) {
            event->ignore();
            return true;
        }
        // Every drag is taken, so that what cannot be sent is refused with a sentence.
        static_cast<QDragEnterEvent *>(event)->acceptProposedAction();
        setHovering(true);
        return true;
    case QEvent::DragMove:
        // Checked again on each move, since a send may start or the route may change while the
        // drag is over the row.
        if (isEnabled())
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
        else
            event->ignore();
        return true;
    case QEvent::DragLeave:
        setHovering(false);
        return true;
    case QEvent::Drop: {
        // Qt sends no DragLeave after a drop, so the hover has to end here, also when the drop is
        // then refused.
        setHovering(false);
        if (!isEnabled()) {
            event->ignore();
            return true;
        }
        auto *drop = static_cast<QDropEvent *>(event);
        drop->acceptProposedAction();
        // The mime data belongs to the drag, so the items are read out before the handler returns;
        // the send then runs on detached.
        ruvo::detach(receive(droppedItems(drop->mimeData())));
        return true;
    }
    default:
        break;
    }
    return false;
}

QCoro::Task<> ConversationRowDrop::receive(QList<DroppedItem> items)
{
    ConversationDropScope *scope = ConversationDropScope::maybeOf(m_row);
    // Repeats the conditions of the event filter because receive is public and can be called
    // without a drag event. m_busy allows one send per row at a time.
    if (!scope || m_busy || !m_row->isVisible() || !routeIsCurrent())
        co_return;
    const DropReading reading = readDroppedItems(items);
    if (reading.refusal) {
        tell(*reading.refusal);
        co_return;
    }
    // The row can be destroyed while the send is awaited, so no member may be touched after the
    // await until this guard has been checked.
    const Guard alive(this);
    const QPointer<ConversationDropScope> scopeRef(scope);
    m_busy = true;
    m_hovering = false;
    syncHighlight();
    std::exception_ptr failure;
    try {
        // The channel is copied into the call, so binding the pooled row to another conversation
        // meanwhile does not redirect the send.
        QCoro::Task<> dropping = scope->drop(m_channel, reading.files);
        co_await std::move(dropping);
    } catch (...) {
        // Kept rather than thrown on at once, so that the busy flag is cleared first and the row
        // takes drops again after a failed send.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_busy = false;
    syncHighlight();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<SendToResult>> sendDroppedFiles(QWidget *context, RuvoApi &api, Channel channel,
                                                          AttachableFiles files, MessageOutbox &outbox)
{
    if (!context)
        co_return std::nullopt;
    // Looked up before the first await, while context is certain to exist. The QPointers turn null
    // if their objects are destroyed during the file check or while the sheet is open.
    const QPointer<SnackBarHost> bars = scopeOf<SnackBarHost>(context);
    const QPointer<QWidget> asking(context);
    const QPointer<RuvoApi> apiRef(&api);
    const QPointer<MessageOutbox> outboxRef(&outbox);
    if (files.isEmpty())
        co_return std::nullopt;
    // Counted before the files are checked, so an oversized drop is refused without looking at any
    // of them.
    if (files.size() > FileDropSurface::kMaxItems) {
        if (bars)
            bars->showSnackBar(kDropTooManyFiles, std::chrono::milliseconds(4000));
        co_return std::nullopt;
    }
    QCoro::Task<DroppedFilesCheck> checking = checkDroppedFiles(files);
    const DroppedFilesCheck check = co_await std::move(checking);
    if (check.refusal) {
        if (bars)
            bars->showSnackBar(*check.refusal, SnackBarHost::standardDuration);
        co_return std::nullopt;
    }
    // The check may take a while; if the asking widget is gone or hidden by then, no sheet opens
    // and the drop ends without a message.
    if (!asking || !asking->isVisible() || !apiRef || !outboxRef)
        co_return std::nullopt;
    QCoro::Task<std::optional<SendToResult>> showing =
        showSendToSheet(asking, *apiRef, *outboxRef, droppedFilesRequest(channel, files, check.sizes));
    const std::optional<SendToResult> result = co_await std::move(showing);
    // Needs only the snack bar host, so the notice still appears when the asking widget has gone
    // in the meantime. No result means nothing was sent, and nothing is said.
    if (result && bars)
        bars->showSnackBar(sentNotice(SendToKind::drop, result->channels), SnackBarHost::standardDuration);
    co_return result;
}

} // namespace ruvo
