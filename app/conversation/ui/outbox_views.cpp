/*
 * Shows the outbox as a one-line strip, as pending rows in a conversation or thread, and as a full
 * page. Items go from the MessageOutbox through pure functions that choose text, look and filter,
 * then into widgets; refresh() runs at construction and again on each change the outbox reports.
 * Rows don't edit the list themselves: Retry and Remove start a coroutine on the outbox, and the
 * result comes back as another change. Since the outbox, a row or a dialog's context can go while
 * a coroutine waits, these are held through QPointer or Guard and tested again before use.
 */
#include "conversation/ui/outbox_views.h"

#include "base/async.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/time_format.h"
#include "conversation/ui/message_row.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "kit/ui/wrap_row.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace ruvo {

// The tests run in order of precedence, so one sentence is picked even when several conditions
// hold: notice, then sign-in, then interruption, then a failed item, then the plain count. With a
// notice and three failed items, the text is the notice alone.
std::optional<OutboxStatusView> outboxStatusView(const QList<PendingMessage> &items,
                                                 const std::optional<QString> &notice, bool needsSignIn,
                                                 bool interrupted, OutboxStatusMode mode)
{
    // needsSignIn is not part of this test: with no items, no notice and no interruption, the
    // strip stays hidden even if a sign-in is needed.
    if (items.isEmpty() && !interrupted && !notice)
        return std::nullopt;
    // In this mode a failed item or an interruption is not enough to show the strip. One failed
    // message with no notice and no sign-in needed gives nullopt here, while full mode says "A
    // message needs your attention".
    if (mode == OutboxStatusMode::alertsOnly && !notice && !needsSignIn)
        return std::nullopt;
    const bool anyFailed = std::any_of(items.begin(), items.end(),
                                       [](const PendingMessage &m) { return m.state() == PendingState::failed; });
    OutboxStatusView view;
    if (notice)
        view.text = *notice;
    else if (needsSignIn)
        view.text = QStringLiteral("Account changed · Reopen Ruvo and sign in to resume your outbox");
    else if (interrupted)
        view.text = QStringLiteral("Connection interrupted · Messages stay on this device until sent");
    else if (anyFailed)
        view.text = QStringLiteral("A message needs your attention");
    else
        view.text = QString::number(items.size())
                    + (items.size() == 1 ? QStringLiteral(" message in your outbox")
                                         : QStringLiteral(" messages in your outbox"));
    // Worked out apart from the text, so the two can speak of different things. Interrupted with
    // one failed item: the text tells of the connection, but alert is true and the icon is
    // notSent. Interrupted with two queued items: alert is false and the icon is cloudOff. A
    // needed sign-in does not raise the alert by itself.
    view.alert = anyFailed || notice;
    view.icon = view.alert ? RuvoGlyph::notSent : (interrupted ? RuvoGlyph::cloudOff : RuvoGlyph::inbox);
    return view;
}

// The promise to try again is made just for a failure that is retryable and needs no sign-in.
// PendingRow repeats this condition as backOnline to decide whether to add the error line, so the
// two must change together.
QString pendingStateText(const PendingMessage &item)
{
    switch (item.state()) {
    case PendingState::sending:
        return QStringLiteral("Sending…");
    case PendingState::failed:
        return item.retryable() && !item.requiresSignIn()
                   ? QStringLiteral("Not sent. Ruvo tries again when you are back online.")
                   : QStringLiteral("Not sent");
    case PendingState::queued:
        // Leaves the switch for the queued text below, which also serves as the function's result
        // for a value outside the cases.
        break;
    }
    return QStringLiteral("Queued · saved on this device");
}

QList<PendingMessage> pendingItems(const QList<PendingMessage> &items, const PendingFilter &filter)
{
    QList<PendingMessage> out;
    for (const PendingMessage &m : items) {
        // Tested before the conversation, so a hidden id is left out even when allConversations is
        // set.
        if (filter.hiddenIds.contains(m.clientId()))
            continue;
        // parentId is compared as an optional: a filter without one matches main-conversation
        // messages but not thread replies, and a filter with thread "r1" matches replies to "r1"
        // alone. With allConversations set, conversationId and parentId are ignored.
        if (filter.allConversations || (m.channelId() == filter.conversationId && m.parentId() == filter.parentId))
            out.append(m);
    }
    return out;
}

namespace {

// The strip's text, painted in the colour the strip eases to.
class StripText : public QLabel {
public:
    // The colour comes as a function rather than a value because it is asked for again at each
    // paint, which lets the text follow the easing without a new style at every step.
    StripText(std::function<QColor()> ink, QWidget *parent) : QLabel(parent), m_ink(std::move(ink)) {}

protected:
    // Replaces QLabel's own drawing, so the palette's text colour has no effect here. The text is
    // shortened with an ellipsis to the current width while painting; text() still returns the
    // whole string.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_ink());
        const QRect box = contentsRect();
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }

private:
    std::function<QColor()> m_ink;
};

// The turning arrows of a message being sent.
class SendingIcon : public QWidget {
public:
    explicit SendingIcon(int side, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pending-sending-icon"));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        refreshIconPaint()(p, QRectF(rect()), RuvoContext::of(this).ruvo().inkMuted);
    }
};

// Turns wrapping off for one-line uses. Callers with longer text, such as the state and error
// lines, turn it on again afterwards.
QLabel *outboxLabel(const QString &text, TextRole role, Token colour, QWidget *parent)
{
    QLabel *l = textLabel(text, role, colour, parent);
    l->setWordWrap(false);
    return l;
}

// Awaits the work and turns any exception from it into a snack bar, so callers can detach this
// task with no error handling of their own. The parameters are taken by value because the
// coroutine can outlive the click that started it.
QCoro::Task<> runOutboxAction(Guard row, QPointer<QWidget> context, QCoro::Task<> work)
{
    try {
        co_await std::move(work);
    } catch (...) {
        // The row may have been replaced or closed during the wait. The snack bar host is looked
        // up from the context widget, so both must still be alive; otherwise the failure passes
        // without a message.
        if (row && context)
            if (SnackBarHost *bars = scopeOf<SnackBarHost>(context))
                bars->showSnackBar(kOutboxUpdateFailed, std::chrono::milliseconds(4000));
    }
}

// Asks first, then removes through runOutboxAction, so a failed removal is reported in the same
// way as a failed retry.
QCoro::Task<> confirmRemove(Guard row, QPointer<QWidget> context, QPointer<MessageOutbox> outbox, QString clientId)
{
    auto *panel = new DialogPanel(QStringLiteral("Remove queued message?"));
    panel->setText(QStringLiteral("This removes the local copy. If a previous attempt reached the workspace, its "
                                  "delivered message will remain in the conversation."));
    panel->addAction(QStringLiteral("Keep"), false, ActionLook::text, QStringLiteral("keep"));
    panel->addAction(QStringLiteral("Remove"), true, ActionLook::danger, QStringLiteral("remove"));
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(context, panel));
    const std::optional<bool> yes = co_await std::move(asking);
    // An empty answer counts the same as "Keep". The row, outbox and context are tested after the
    // dialog, not before it, since each of them can go while the question is open; if one has
    // gone, nothing is removed.
    if (!yes || !*yes || !row || !outbox || !context)
        co_return;
    QCoro::Task<> removing = runOutboxAction(row, context, outbox->remove(clientId));
    co_await std::move(removing);
}

// The own-bubble frame of a pending message in a direct conversation.
class PendingBubble : public QWidget {
public:
    PendingBubble(bool failed, QWidget *parent) : QWidget(parent), m_failed(failed) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const BubbleCorners c = bubbleCorners(true, false);
        // Pulled in by half a pixel so the 1 px outline of a failed message lies wholly inside the
        // widget. At a width of 100 the path runs from 0.5 to 99.5 and its stroke covers 0 to 100;
        // without this the outer half would be cut off.
        const QRectF b = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = bubblePath(b, c);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.fillStrong);
        p.setPen(m_failed ? QPen(t.signal, 1) : Qt::NoPen);
        p.drawPath(path);
    }

private:
    bool m_failed;
};

// One unsent message, built once from its item and not updated afterwards: a changed item is shown
// by a new row, which PendingMessages::refresh() makes. It has two layouts: a right-aligned bubble
// for direct conversations, or a leading mark with a text column beside it.
class PendingRow : public QWidget {
public:
    // A label wins over the direct style: with both set, m_direct is false and the row gets a
    // header and mark instead of a bubble, so the conversation's name has a place to go.
    PendingRow(MessageOutbox *outbox, const PendingMessage &item, bool label, bool direct, double gutter,
               const OutboxViewer &viewer, QWidget *parent)
        : QWidget(parent), m_direct(direct && !label), m_wide(!item.attachments().isEmpty()), m_gutter(gutter)
    {
        // PendingMessages::shownIds() reads the client id back out of this name, so the prefix
        // must stay the same in both places.
        setObjectName(QStringLiteral("pending-") + item.clientId());
        const RuvoContext ctx = RuvoContext::of(parent);
        const bool failed = item.state() == PendingState::failed;

        // Made without a parent because its place is not yet settled: the layout it is added to
        // further down gives it to the bubble or to the row itself.
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        if (!m_direct) {
            // A labelled row names the conversation, for example "general · Thread reply" for a
            // reply. Otherwise it names the viewer: through the photo source if there is one, else
            // by plain username, and "You" when no username is known.
            QString title;
            if (label)
                title = item.channelLabel() + (item.parentId() ? QStringLiteral(" · Thread reply") : QString());
            else if (viewer.myUsername)
                title = viewer.photos ? viewer.photos->nameOf(*viewer.myUsername) : *viewer.myUsername;
            else
                title = QStringLiteral("You");
            auto *header = new QHBoxLayout;
            header->setSpacing(8);
            QLabel *t = outboxLabel(title, TextRole::rowTitle, Token::ink, content);
            t->setObjectName(QStringLiteral("pending-title"));
            header->addWidget(t);
            header->addWidget(outboxLabel(clockTime(item.createdAt()), TextRole::meta, Token::inkMuted, content));
            header->addStretch(1);
            column->addLayout(header);
        }
        if (!item.body().isEmpty()) {
            // The text as its row will show it once sent: no jump when the sent row takes over.
            auto *body = new MarkdownText(item.body(), viewer.myUsername, content);
            body->setObjectName(QStringLiteral("pending-body"));
            column->addWidget(body);
        }
        for (const Attachment &a : item.attachments()) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            line->addWidget(new RuvoIcon(RuvoGlyph::attach, 14, Token::inkMuted, content));
            line->addWidget(outboxLabel(a.name(), TextRole::meta, Token::ink, content), 1);
            column->addLayout(line);
        }
        // Its parts go on to a further line where the row is narrow (a thread pane, a phone), each
        // line's parts centred on each other: in one row they pushed the remove button out of view.
        auto *state = new WrapRow(4, 2, Qt::AlignVCenter);
        // Also used for the leading mark of a labelled row, so a message being sent has the
        // "later" glyph there while its state line has the sending arrows.
        const RuvoGlyph glyph = failed ? RuvoGlyph::notSent : RuvoGlyph::later;
        if (item.state() == PendingState::sending)
            state->addWidget(new SendingIcon(14, content));
        else
            state->addWidget(new RuvoIcon(glyph, 14, failed ? Token::danger : Token::inkMuted, content));
        QLabel *stateText =
            outboxLabel(pendingStateText(item), TextRole::meta, failed ? Token::danger : Token::inkMuted, content);
        stateText->setObjectName(QStringLiteral("pending-state"));
        // outboxLabel turned wrapping off; the longer failure sentence needs it back in a narrow
        // row.
        stateText->setWordWrap(true);
        state->addWidget(stateText);
        // A message on its way offers neither action, so it can't be retried or removed from here
        // during an attempt.
        if (item.state() != PendingState::sending) {
            auto *retry = new QPushButton(QStringLiteral("Retry now"), content);
            retry->setObjectName(QStringLiteral("pending-retry"));
            retry->setFlat(true);
            retry->setMinimumHeight(ctx.type().phone ? 44 : 28);
            auto *remove = new QToolButton(content);
            remove->setObjectName(QStringLiteral("pending-remove"));
            remove->setAutoRaise(true);
            remove->setToolTip(QStringLiteral("Remove queued message"));
            remove->setAccessibleName(QStringLiteral("Remove queued message"));
            setGlyphIcon(remove, RuvoGlyph::close, Token::inkMuted);
            remove->setFocusPolicy(Qt::StrongFocus);
            state->addWidget(retry);
            state->addWidget(remove);
            // The outbox is held weakly because it may go before the row does. The id is copied
            // since the item is a reference that need not outlive this constructor.
            const QPointer<MessageOutbox> box(outbox);
            const QString id = item.clientId();
            // The row is the connection's context object, so its destruction ends the connection
            // and the captured this is not used afterwards.
            connect(retry, &QPushButton::clicked, this, [this, box, id] {
                if (box)
                    detach(runOutboxAction(Guard(this), this, box->retry(id)));
            });
            connect(remove, &QToolButton::clicked, this,
                    [this, box, id] { detach(confirmRemove(Guard(this), this, box, id)); });
        }
        column->addLayout(state);
        // When the state line already says that Ruvo will try again, the error text is held back.
        // A retryable failure with the error "timeout" shows just that sentence; if it needs a
        // sign-in, "Not sent" is followed by "timeout".
        const bool backOnline = failed && item.retryable() && !item.requiresSignIn();
        if (item.error() && !backOnline) {
            QLabel *error = outboxLabel(*item.error(), TextRole::meta, Token::danger, content);
            error->setObjectName(QStringLiteral("pending-error"));
            error->setWordWrap(true);
            column->addWidget(error);
        }

        auto *row = new QHBoxLayout(this);
        row->setSpacing(12);
        if (m_direct) {
            setObjectName(QStringLiteral("pending-") + item.clientId());
            m_bubble = new PendingBubble(failed, this);
            m_bubble->setObjectName(QStringLiteral("dm-pending-") + item.clientId());
            auto *inside = new QVBoxLayout(m_bubble);
            inside->setContentsMargins(12, 8, 12, 6);
            inside->addWidget(content);
            row->setContentsMargins(int(gutter), 12, int(gutter), 2);
            row->addStretch(1);
            row->addWidget(m_bubble);
        } else {
            row->setContentsMargins(int(gutter), 12, int(gutter), 2);
            const int side = ctx.type().phone ? 36 : 32;
            QWidget *lead;
            if (label) {
                lead = new RuvoIcon(glyph, 16, failed ? Token::danger : Token::inkMuted, this);
            } else {
                lead = userAvatar(viewer.myUsername.value_or(QStringLiteral("you")), side, viewer.photos,
                                  viewer.myUsername && viewer.photos
                                      ? std::optional<QString>(viewer.photos->nameOf(*viewer.myUsername))
                                      : std::nullopt,
                                  this);
                auto *fade = new QGraphicsOpacityEffect(lead);
                fade->setOpacity(0.72);
                lead->setGraphicsEffect(fade);
            }
            // Icon and avatar get the same box, so the text starts at the same place beside
            // either. With a 24 px gutter on a desktop that is 24 + 32 + 12 = 68 px from the row's
            // left edge.
            lead->setFixedSize(side, side);
            row->addWidget(lead, 0, Qt::AlignTop);
            // The column's whole width up to 720 px: aligned left, it took its text's narrow
            // preferred width and cut the text's lines to what fitted there. What is left past
            // 720 px goes after it, so it stays beside its mark.
            content->setMaximumWidth(720);
            row->addWidget(content, 1, Qt::AlignTop);
            row->addStretch(0);
        }
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        if (m_bubble) {
            // The limit depends on the row's width, which isn't known in the constructor, so it is
            // set again at each resize. A message with attachments takes the full limit; one with
            // text alone may be narrower, down to what its content needs. Rows without a bubble
            // skip this.
            const int limit = int(std::floor(bubbleWidthLimit(width(), m_gutter, m_wide, false)));
            if (m_wide)
                m_bubble->setFixedWidth(limit);
            else
                m_bubble->setMaximumWidth(limit);
        }
        QWidget::resizeEvent(e);
    }

private:
    bool m_direct;
    bool m_wide;
    double m_gutter;
    QWidget *m_bubble = nullptr;
};

} // namespace

// ---- OutboxStatus ----

OutboxStatus::OutboxStatus(MessageOutbox *outbox, OutboxStatusMode mode, OutboxViewer viewer, QWidget *parent)
    : QWidget(parent), m_outbox(outbox), m_mode(mode), m_viewer(viewer)
{
    setObjectName(QStringLiteral("outbox-status"));
    auto *row = new QHBoxLayout(this);
    // Leaves room for the icon that paintEvent() draws by hand: 16 px of inset, 16 px of icon and
    // 8 px of gap make 40. The icon is not in the layout, so this sum and the rectangle there must
    // agree.
    row->setContentsMargins(16 + 16 + 8, 2, 8, 2);
    row->setSpacing(8);
    // Must exist before the refresh() at the end of the constructor, which sets its target; the
    // label's colour function reads it too.
    m_alert = new EasedValue(this);
    m_label = new StripText([this] { return inkNow(); }, this);
    m_label->setObjectName(QStringLiteral("outbox-status-text"));
    m_button = new QPushButton(QStringLiteral("Outbox"), this);
    m_button->setObjectName(QStringLiteral("outbox-open"));
    m_button->setFlat(true);
    row->addWidget(m_label, 1);
    row->addWidget(m_button);
    setMinimumHeight(36);
    connect(m_button, &QPushButton::clicked, this, [this] { openOutboxPage(this, m_outbox, m_viewer); });
    if (outbox)
        m_listening = outbox->listen(this, [this] { refresh(); });
    refresh();
}

OutboxStatus::~OutboxStatus() = default;

QString OutboxStatus::text() const { return m_view ? m_view->text : QString(); }

// Placement and content are separate conditions for showing. A strip that isn't placed still keeps
// its view up to date, so text() and isAlert() go on answering for the outbox.
void OutboxStatus::setPlaced(bool placed)
{
    if (m_placed == placed)
        return;
    m_placed = placed;
    refresh();
}

// Recomputes the whole view from the outbox. If the outbox has been destroyed, the QPointer is
// null and the strip hides as if there were nothing to say.
void OutboxStatus::refresh()
{
    m_view = m_outbox ? outboxStatusView(m_outbox->items(), m_outbox->notice(), m_outbox->needsSignIn(),
                                         m_outbox->interrupted(), m_mode)
                      : std::nullopt;
    setVisible(m_placed && m_view);
    // The label and the eased value keep their last state while there is no view; text() reads
    // m_view instead, so it returns an empty string.
    if (!m_view)
        return;
    m_label->setText(m_view->text);
    styleLabel(m_label, TextRole::preview, Token::ink);
    m_alert->setTarget(m_view->alert ? 1 : 0, RuvoMotion::fade(platformSettingsOf(this), Millis(200)), ruvoCurve());
    update();
}

qreal OutboxStatus::alertness() const { return m_alert->value(); }

// Blends the text from ink to danger by the same value that paintEvent() uses for the background
// and icon, so all three change in step. At 0.25 each is a quarter of the way to its alert colour.
QColor OutboxStatus::inkNow() const
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    return lerpColor(t.ink, t.danger, m_alert->value());
}

void OutboxStatus::paintEvent(QPaintEvent *)
{
    if (!m_view)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const qreal a = m_alert->value();
    QPainter p(this);
    p.fillRect(rect(), lerpColor(t.fillSubtle, t.dangerSoft, a));
    RuvoGlyphPainter(m_view->icon, lerpColor(t.inkMuted, t.danger, a))
        .paint(p, QRectF(16, (height() - 16) / 2.0, 16, 16));
}

// ---- PendingMessages ----

PendingMessages::PendingMessages(MessageOutbox *outbox, Args args, OutboxViewer viewer, QWidget *parent)
    : QWidget(parent), m_outbox(outbox), m_args(std::move(args)), m_viewer(viewer)
{
    setObjectName(QStringLiteral("pending-messages"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (outbox)
        m_listening = outbox->listen(this, [this] { refresh(); });
    refresh();
}

PendingMessages::~PendingMessages() = default;

// An unchanged set returns at once, which spares callers that pass the ids again on every list
// update a rebuild of the keys and layout.
void PendingMessages::setHiddenIds(QSet<QString> ids)
{
    if (ids == m_args.filter.hiddenIds)
        return;
    m_args.filter.hiddenIds = std::move(ids);
    refresh();
}

// Cuts the 8 characters of "pending-" from each row's object name, so "pending-a1" gives "a1". The
// order is that of m_rows, which follows the filtered items.
QStringList PendingMessages::shownIds() const
{
    QStringList out;
    for (const QWidget *row : m_rows)
        out << row->objectName().mid(int(QStringLiteral("pending-").size()));
    return out;
}

// Matches the wanted items against the rows at hand by key, reuses those that fit, makes the
// others and deletes what is left. m_rows and m_rowKeys run in parallel, so an index must mean the
// same row in both.
void PendingMessages::refresh()
{
    if (!m_outbox) {
        qDeleteAll(m_rows);
        m_rows.clear();
        m_rowKeys.clear();
        hide();
        return;
    }
    const QList<PendingMessage> items = pendingItems(m_outbox->items(), m_args.filter);
    const RuvoContext ctx = RuvoContext::of(this);
    const double gutter = m_args.gutter.value_or(ctx.type().phone ? 16 : 24);
    // A row made from the same item in the same look is kept: remade on every change of the
    // outbox or of the list, a full outbox's rows took about a third of a second each time.
    const QString look = QStringLiteral("%1 %2 %3 ").arg(ctx.ruvo().ink.name()).arg(gutter).arg(ctx.type().phone);
    QHash<QString, QWidget *> held;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        held.insert(m_rowKeys[i], m_rows[i]);
    QList<QWidget *> rows;
    QStringList keys;
    for (const PendingMessage &item : items) {
        const QString key = look + json::toQString(item.toJson());
        // take() removes the row from held as it returns it, so what remains after the loop is
        // exactly what no item claimed.
        QWidget *row = held.take(key);
        if (!row)
            row = new PendingRow(m_outbox, item, m_args.filter.allConversations, m_args.directStyle, gutter, m_viewer,
                                 this);
        // Also moves a kept row, as Qt takes a widget out of its layout before inserting it again.
        // With rows A, B, C and A now sent, B goes to 0 (B, A, C), C goes to 1 (B, C, A), and A at
        // the end is deleted below.
        m_column->insertWidget(int(rows.size()), row);
        rows.append(row);
        keys.append(key);
    }
    qDeleteAll(held);
    m_rows = std::move(rows);
    m_rowKeys = std::move(keys);
    setVisible(!items.isEmpty());
    updateGeometry();
}

// ---- OutboxPage ----

void openOutboxPage(QWidget *from, MessageOutbox *outbox, OutboxViewer viewer)
{
    if (Navigator *nav = Navigator::of(from))
        nav->push([outbox, viewer](QWidget *parent) { return makeOutboxPage(outbox, viewer, parent); });
}

// Puts the introduction, the unreadable notice, the empty state and the pending list in one
// column. The list hides itself when it has no items, while the two notices are switched by
// follow.
QWidget *makeOutboxPage(MessageOutbox *outbox, OutboxViewer viewer, QWidget *parent)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);
    QLabel *intro =
        outboxLabel(QStringLiteral("Messages send in order when Ruvo can reach your workspace. They stay on this "
                                   "device between restarts. Signing out removes unsent local copies."),
                    TextRole::body, Token::inkMuted, body);
    intro->setWordWrap(true);
    intro->setContentsMargins(20, 0, 20, 20);
    column->addWidget(intro);
    // A stored outbox that cannot be read waits, untouched, until the person sets it aside.
    auto *unreadable = new QWidget(body);
    unreadable->setObjectName(QStringLiteral("outbox-unreadable"));
    auto *unreadableColumn = new QVBoxLayout(unreadable);
    unreadableColumn->setContentsMargins(20, 0, 20, 20);
    unreadableColumn->setSpacing(12);
    QLabel *explain = outboxLabel(kOutboxUnreadableExplanation, TextRole::body, Token::ink, unreadable);
    explain->setWordWrap(true);
    unreadableColumn->addWidget(explain);
    auto *setAside = new QPushButton(kOutboxSetAside, unreadable);
    setAside->setObjectName(QStringLiteral("outbox-set-aside"));
    unreadableColumn->addWidget(setAside, 0, Qt::AlignLeft);
    QObject::connect(setAside, &QPushButton::clicked, setAside, [setAside, box = QPointer<MessageOutbox>(outbox)] {
        if (box)
            detach(runOutboxAction(Guard(setAside), setAside, box->setAsideUnreadable()));
    });
    column->addWidget(unreadable);
    auto *empty = new QWidget(body);
    empty->setObjectName(QStringLiteral("outbox-empty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(14);
    emptyColumn->addWidget(new RuvoIcon(RuvoGlyph::done, 40, Token::positive, empty), 0, Qt::AlignHCenter);
    emptyColumn->addWidget(outboxLabel(QStringLiteral("All caught up"), TextRole::rowTitle, Token::ink, empty), 0,
                           Qt::AlignHCenter);
    column->addWidget(empty);
    // With allConversations set, each row is labelled with its conversation and the direct bubble
    // is not used.
    auto *pending = new PendingMessages(outbox, {.filter = {.allConversations = true}}, viewer, body);
    column->addWidget(pending);
    column->addStretch(1);
    // The unreadable notice takes precedence: an outbox that can't be read may also list no items,
    // and "All caught up" would then be wrong. With no outbox at all, the empty state is shown.
    auto follow = [empty, unreadable, box = QPointer<MessageOutbox>(outbox)] {
        const bool cannotRead = box && box->storedOutboxUnreadable();
        unreadable->setVisible(cannotRead);
        empty->setVisible(!cannotRead && (!box || box->items().isEmpty()));
    };
    // Called once by hand for the first state, since the signal comes only with later changes. The
    // connection below is tied to the empty widget and ends with it.
    follow();
    if (outbox)
        QObject::connect(outbox, &ChangeNotifier::changed, empty, follow);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of body, which was made without a parent, and through it of
    // everything in the column.
    scroll->setWidget(body);
    // Tab goes to the rows' actions, and the page follows the one focused; as a stop of its own it
    // took the keys with no ring.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent: the route's layout adopts it (a page themed while its constructor
    // still runs would lay out parts it has not made yet).
    Q_UNUSED(parent);
    auto *page = new RuvoPage({.title = QStringLiteral("Your outbox"), .body = scroll});
    page->setObjectName(QStringLiteral("outbox-page"));
    return page;
}

} // namespace ruvo
