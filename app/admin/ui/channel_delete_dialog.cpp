/*
 * Asks an admin to type a channel's exact name, then sends the delete request and hands back
 * whether it went through. showChannelDeleteDialog() puts the panel in a route and waits for the
 * route's answer, which finish() gives. Typing runs sync(), which sets the controls from two
 * facts: whether the text matches and whether a deletion is running. Enter and the Delete button
 * both run remove(), which locks the dialog, sends, and then either closes with true or unlocks
 * with an error so the admin can try again.
 */
#include "admin/ui/channel_delete_dialog.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "base/url_encoding.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/text_label.h"
#include "server/api.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// The danger button that shows its work: a turning ring and "Deleting…" while busy.
class DeleteButton : public DangerButton {
public:
    explicit DeleteButton(QWidget *parent) : DangerButton(QStringLiteral("Delete channel"), parent)
    {
        m_turn.setInterval(16);
        connect(&m_turn, &QTimer::timeout, this, [this] {
            // Six degrees every 16 ms makes 60 steps, close to one second, for a full turn; fmod
            // takes 354 + 6 back to 0.
            m_angle = std::fmod(m_angle + 6, 360.0);
            update();
        });
    }
    // Called from every sync(), so also on each keystroke while idle, where it sets the same label
    // and stops a stopped timer. The size hint depends on the state and the label, hence
    // updateGeometry().
    void setBusy(bool busy)
    {
        m_busy = busy;
        setText(busy ? QStringLiteral("Deleting…") : QStringLiteral("Delete channel"));
        if (busy)
            m_turn.start();
        else
            m_turn.stop();
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // Busy adds 24 to the width for the ring (16) and the gap after it (8), the same figures
        // paintEvent() uses to centre the two.
        QSize s = DangerButton::sizeHint();
        if (m_busy)
            s.rwidth() += 16 + 8;
        return s;
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        if (!m_busy) {
            DangerButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTheme &th = RuvoContext::of(this).theme();
        const RuvoTokens &t = th.tokens;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), th.filledButton.radius, th.filledButton.radius);
        p.fillPath(shape, t.danger);
        const QFont font = th.filledButton.text.font();
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
        // Ring, gap and text are centred as one block: at a width of 200 with text 80 wide, the
        // block is 104, the ring starts at 48 and the text at 72.
        const qreal left = (width() - (16 + 8 + textWidth)) / 2.0;
        RuvoBusyRing::paint(p, QRectF(left, (height() - 16) / 2.0, 16, 16), m_angle, t.onDanger);
        p.setFont(font);
        p.setPen(t.onDanger);
        p.drawText(QRectF(left + 24, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool m_busy = false;
    qreal m_angle = 0;
    QTimer m_turn;
};

// Turns a failure into the line shown under the field. A 409 gets its own wording because each try
// sends the version taken when the dialog opened, so the admin has to reopen it to get a newer
// one. Anything else uses the failure's own message, or kFailed when there is none.
QString deleteFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.status() == 409)
            return ChannelDeleteDialog::kChanged;
    } catch (...) {
    }
    return failureMessageOf(error).value_or(ChannelDeleteDialog::kFailed);
}

} // namespace

ChannelDeleteDialog::ChannelDeleteDialog(RuvoApi &api, Channel channel, QWidget *parent)
    : QWidget(parent), m_api(&api), m_channel(std::move(channel)), m_accountId(api.meId())
{
    setObjectName(QStringLiteral("channel-delete"));
    const QString name = m_channel.name();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 20);
    outer->setSpacing(0);
    outer->addWidget(textLabel(QStringLiteral("Delete #") + name + QStringLiteral("?"), TextRole::paneTitle, Token::ink,
                               this, QStringLiteral("delete-channel-title"), LabelKind::heading));
    outer->addSpacing(16);

    auto *scroll = new QScrollArea(this);
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole dialog.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("This permanently deletes the channel, messages, files, decisions and "
                                               "tasks for everyone. Any call in this channel will end. You cannot undo "
                                               "this in Ruvo."),
                                TextRole::body, Token::ink, content, QStringLiteral("delete-channel-warning")));
    column->addSpacing(20);
    column->addWidget(textLabel(QStringLiteral("Type ") + name + QStringLiteral(" to confirm."), TextRole::body,
                                Token::ink, content, QStringLiteral("delete-channel-prompt")));
    column->addSpacing(8);
    m_field = new QLineEdit(content);
    m_field->setObjectName(QStringLiteral("delete-channel-name"));
    m_field->setPlaceholderText(QStringLiteral("Exact channel name"));
    m_field->setAccessibleName(QStringLiteral("Exact channel name"));
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(m_field, &QLineEdit::textChanged, this, [this] { sync(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { detach(remove()); });
    column->addWidget(m_field);
    m_error = textLabel(QString(), TextRole::body, Token::danger, content, QStringLiteral("delete-channel-error"));
    m_error->setContentsMargins(0, 16, 0, 0);
    m_error->hide();
    column->addWidget(m_error);
    scroll->setWidget(content);
    // Drawn on the dialog's own surface; scrolls only when the window is short.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Leaves room for the vertical bar beside the 420 wide content, which would otherwise be cut,
    // as the horizontal bar is off.
    scroll->setMinimumWidth(420 + scroll->verticalScrollBar()->sizeHint().width());
    // Content 200 high asks for 208; content 500 high asks for 360 and can scroll.
    scroll->setMinimumHeight(std::min(content->minimumSizeHint().height() + 8, 360));
    outer->addWidget(scroll, 1);
    outer->addSpacing(24);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("delete-channel-cancel"));
    setButtonKind(m_cancel, ButtonKind::text);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_deleting)
            finish(false);
    });
    actions->addWidget(m_cancel);
    // sync() casts m_delete back to DeleteButton, so no other kind of button may be put here.
    m_delete = new DeleteButton(this);
    m_delete->setObjectName(QStringLiteral("delete-channel-confirm"));
    connect(m_delete, &QPushButton::clicked, this, [this] { detach(remove()); });
    actions->addWidget(m_delete);
    outer->addLayout(actions);
    sync();
}

ChannelDeleteDialog::~ChannelDeleteDialog() = default;

void ChannelDeleteDialog::sync()
{
    // The exact name: same characters, same case, no trimming.
    const bool matches = m_field->text() == m_channel.name();
    m_field->setReadOnly(m_deleting);
    m_cancel->setEnabled(!m_deleting);
    m_delete->setEnabled(!m_deleting && matches);
    static_cast<DeleteButton *>(m_delete)->setBusy(m_deleting);
    // While deleting, back and Escape are refused too.
    if (Route *r = Route::of(this))
        r->setCanPop(!m_deleting);
}

QCoro::Task<> ChannelDeleteDialog::remove()
{
    // Enter gets here even with Delete disabled, so each condition is tested again and not left to
    // the button.
    if (m_deleting || m_finished || m_field->text() != m_channel.name())
        co_return;
    const Guard guard(this);
    // Set before sync(), which reads it to lock the field, both buttons and the route.
    m_deleting = true;
    m_error->hide();
    sync();
    const QString typed = m_field->text();
    try {
        // Asked at the moment of deleting, as the account or its role may have changed while the
        // dialog stood open. The exception goes to the catch below, so a local refusal unlocks the
        // dialog and shows its text just as one from the server does.
        const std::optional<User> &me = m_api->me();
        if (!m_accountId || m_api->meId() != m_accountId || !me || me->role() != QLatin1String("admin")
            || m_channel.isDm())
            throw ApiException(403, kNotAdmin);
        json::Object body;
        body["version"] = m_channel.version();
        body["confirm_name"] = json::value(typed);
        // An id that gives no path segment ends here, before a request is sent.
        const std::optional<QString> segment = pathSegment(m_channel.id());
        if (!segment)
            throw RuvoError(kFailed);
        QCoro::Task<json::Object> deleting =
            m_api->requestJson(QStringLiteral("DELETE"), QStringLiteral("/api/channels/") + *segment, std::move(body));
        co_await std::move(deleting);
        if (!guard)
            co_return;
        // Deleting stays set until the dialog has closed.
        finish(true);
    } catch (...) {
        const QString text = deleteFailureText(std::current_exception());
        if (!guard)
            co_return;
        // Cleared first: sync() then makes the field writable and, as the name still matches,
        // enables Delete for another try. The focus goes to the field after that.
        m_deleting = false;
        m_error->setText(text);
        m_error->show();
        announceAlert(m_error);
        sync();
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

// The first answer counts. m_finished is set only once an active route is found, and from then on
// it also keeps remove() from starting again.
void ChannelDeleteDialog::finish(bool deleted)
{
    Route *route = Route::of(this);
    if (m_finished || !route || !route->isActive())
        return;
    m_finished = true;
    // Popped when on top, else taken out from under whatever was pushed above it.
    route->close(deleted);
}

QCoro::Task<bool> showChannelDeleteDialog(QWidget *context, RuvoApi &api, Channel channel)
{
    auto *dialog = new ChannelDeleteDialog(api, std::move(channel));
    DialogOptions options;
    options.barrierDismissible = false;
    options.name = QStringLiteral("channel-delete-route");
    options.inset = QMargins(16, 16, 16, 16);
    Route *route = openDialog(context, new OutlinedControls(dialog), options);
    if (route->isActive())
        dialog->nameField()->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    // A route that ends without an answer counts as not deleted.
    const std::optional<bool> answer = co_await std::move(waiting);
    co_return answer.value_or(false);
}

} // namespace ruvo
