/*
 * Builds the dialogs that make, show and end an outside invite, and hands their answers back to
 * coroutines. An awaited dialog takes one path: a panel is built, openDialog() puts it over the
 * window with the insets from sharedDialogOptions(), and routeResult() resumes the caller with the
 * typed value the route closed with, or with nothing. The new-link dialog runs in two stages
 * inside one route: showForm() takes the label, create() asks the server, and then either fail()
 * returns to the form or showMade() swaps in the finished link. While that request runs, the route
 * refuses to close.
 */
#include "shared/ui/external_link_dialogs.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "kit/ui/row_group.h"
#include "sharing/ui/share_out_actions.h"
#include "guests/guest_api.h"
#include "kit/text/graphemes.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/grapheme_fields.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "shared/shared_api.h"
#include "kit/ui/link_qr.h"
#include "kit/ui/link_url_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Alert dialogs: their content is this wide where the window allows (the panel adds 24 a side).
constexpr int kAlertContent = 420;
constexpr int kQrContent = 280;

// Shown when the server refuses for lack of permission; kMakeFailed stands in when a failure
// brings no message of its own and when the returned path gives no usable URL.
const QString kRefused = QStringLiteral("You can't make links for people from outside. Ask an administrator.");
const QString kMakeFailed = QStringLiteral("Could not make the link. Please try again.");

// A label of at most `lines` lines, the last one cut with an ellipsis.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(QString text, int lines, QWidget *parent) : QLabel(parent), m_full(std::move(text)), m_lines(lines)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setText(m_full);
    }
    const QString &fullText() const { return m_full; }

protected:
    // Cuts again from m_full at each resize, not from the text on show, so words come back when
    // the label widens. setText() runs only when the result differs, since a new text asks for a
    // new layout and could lead to another resize.
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        const QString shown = clamp(width());
        if (shown != text())
            setText(shown);
    }

private:
    // Lays the full text out at the given width and joins the lines that fit. With m_lines 2 and a
    // text of 50 units, a first line covering 0 to 19 is taken as it is; if the second starts at
    // 20 and holds 18, then 20 + 18 < 50, so everything from 20 on is elided into that line. If
    // the second held 30, the sum would be 50 and nothing would be cut.
    QString clamp(int width) const
    {
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QString out;
        for (int i = 0; i < m_lines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (i == m_lines - 1 && line.textStart() + line.textLength() < m_full.size()) {
                // The elision works on the whole remainder rather than the line's own words, or
                // there would be nothing to cut. simplified() folds breaks and repeated spaces,
                // which keeps the result to a single line.
                out += fontMetrics().elidedText(m_full.mid(line.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            // The slice keeps the space at its end, so the joined text needs no separator and the
            // label wraps it again by itself.
            out += m_full.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return out;
    }

    QString m_full;
    int m_lines;
};

} // namespace

DialogOptions sharedDialogOptions(QWidget *context, int width, const QString &name)
{
    DialogOptions options;
    const int edge = isPhoneWindow(context) ? 16 : 40;
    options.inset = QMargins(edge, edge, edge, edge);
    options.width = width;
    options.name = name;
    return options;
}

// ---- option row ----

ExternalOptionRow::ExternalOptionRow(const QString &label, const QString &line, bool destructive, Look look,
                                     QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setText(label);
    setAccessibleName(label);
    if (!line.isEmpty())
        setAccessibleDescription(line);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes Qt repaint the row when the pointer enters or leaves, which paintEvent()
    // needs for its hover fill.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(look.inset);
    column->setSpacing(2);
    column->addStretch(1);
    m_label = textLabel(label, look.role, destructive ? Token::danger : Token::ink, this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_label);
    if (!line.isEmpty()) {
        m_line = textLabel(line, TextRole::meta, Token::inkMuted, this);
        m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_line);
    }
    column->addStretch(1);
    fitHeight();
}

// Uses the phone or the desktop height from m_look. With the default Look that is 56 or 44; it is
// a floor, so a row with a second or wrapped line may grow past it.
void ExternalOptionRow::fitHeight()
{
    const bool phone = RuvoContext::of(this).type().phone;
    setMinimumHeight(phone ? m_look.phoneHeight : m_look.height);
}

bool ExternalOptionRow::event(QEvent *event)
{
    // The least height follows the phone set, which arrives with the route's theme.
    if (event->type() == QEvent::Polish || event->type() == RuvoThemeChangeEvent::eventType())
        fitHeight();
    return QAbstractButton::event(event);
}

void ExternalOptionRow::keyPressEvent(QKeyEvent *event)
{
    // Enter takes the option, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // animateClick() shows the row pressed for a moment and then emits clicked(), so the key
        // runs the same handler as the pointer. The keypad modifier is masked out because Enter on
        // the keypad carries it; Ctrl+Enter and the like fall through to the base class.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ExternalOptionRow::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres strokes on the pixel grid. The ring's path lies 1 further in, so its
    // pen of 2 covers 0.5 to 2.5 from the edge and is not clipped by the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(area, 7, 7);
    }
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 7, 7);
    }
}

// ---- confirmShared ----

QCoro::Task<bool> confirmShared(QWidget *context, QString confirmLabel, QString body, QString title)
{
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("shared-confirm-dialog"));
    QLabel *text = panel->setText(body);
    text->setWordWrap(true);
    // The value given to each action is what the route closes with: false here, true below. A
    // dismissal brings no value at all, which value_or() at the end turns into a no.
    panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("shared-confirm-cancel"));
    panel->addAction(confirmLabel, true, ActionLook::danger, QStringLiteral("shared-confirm"));
    Route *route = openDialog(context, panel,
                              sharedDialogOptions(context, kAlertContent + 2 * DialogPanel::kPadding,
                                                  QStringLiteral("shared-confirm-route")));
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    const std::optional<bool> answer = co_await std::move(waiting);
    co_return answer.value_or(false);
}

// ---- new link ----

ExternalNewLinkDialog::ExternalNewLinkDialog(RuvoApi &api, const Services &services, Channel channel,
                                             SharedChannelsStorePtr store, QWidget *parent)
    : StagedDialog(parent), m_api(&api), m_services(services), m_channel(std::move(channel)), m_store(std::move(store))
{
    setObjectName(QStringLiteral("shared-new-link"));
    showForm();
}

// Measures the trimmed text in UTF-16 units, while the field and the counter count graphemes, so
// the two can differ. Six family emoji of 11 units each read 6/60 in the counter but make 66
// units, and "Create" stays off. A text of spaces trims to 0 and is not ready either. Without a
// field, once the link is made, the answer is no.
bool ExternalNewLinkDialog::ready() const
{
    if (!m_field)
        return false;
    const qsizetype units = m_field->text().trimmed().size();
    return units >= 1 && units <= kLabelLimit;
}

QString ExternalNewLinkDialog::errorText() const
{
    return m_error && !m_error->isHidden() ? m_error->text() : QString();
}

void ExternalNewLinkDialog::showForm()
{
    auto *panel = new DialogPanel(QStringLiteral("New link"), this);
    panel->setObjectName(QStringLiteral("shared-link-form"));
    auto *body = new QWidget(panel);
    QVBoxLayout *column = bareColumn(body);
    column->addWidget(textLabel(QStringLiteral("Company or team"), TextRole::label, Token::inkMuted, body,
                                QStringLiteral("shared-link-label-title")));
    column->addSpacing(6);
    m_field = new GraphemeLineEdit(kLabelLimit, body);
    m_field->setObjectName(QStringLiteral("shared-link-label"));
    m_field->setAccessibleName(QStringLiteral("Company or team"));
    m_field->setPlaceholderText(QStringLiteral("Acme"));
    column->addWidget(m_field);
    column->addSpacing(4);
    m_counter = textLabel(QString(), TextRole::meta, Token::inkMuted, body, QStringLiteral("shared-link-counter"));
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    m_error = textLabel(QString(), TextRole::preview, Token::danger, body, QStringLiteral("shared-link-error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 8, 0, 0);
    m_error->hide();
    column->addWidget(m_error);
    panel->setBody(body);
    m_cancel =
        panel->addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("shared-link-cancel"));
    m_create = panel->addAction(QStringLiteral("Create"), std::any(), ActionLook::filled,
                                QStringLiteral("shared-link-create"));
    // Creating moves the dialog on instead of closing it.
    disconnect(m_create, &QPushButton::clicked, panel, nullptr);
    connect(m_create, &QPushButton::clicked, this, [this] { detach(create()); });
    // Return in the field starts the same coroutine as the button. create() checks ready() and
    // m_busy itself, because this path is not held back by the disabled button.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { detach(create()); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { sync(); });
    setPanel(panel);
    sync();
}

void ExternalNewLinkDialog::sync()
{
    if (!m_field)
        return;
    m_counter->setText(QStringLiteral("%1/%2").arg(graphemeCount(m_field->text())).arg(kLabelLimit));
    // Read-only instead of disabled: Qt takes the focus from a disabled widget, and the user would
    // lose their place in the text.
    m_field->setReadOnly(m_busy);
    m_cancel->setEnabled(!m_busy);
    m_create->setEnabled(!m_busy && ready());
    // Closing while the link is being made would lose it: the way out waits for the answer.
    if (Route *r = Route::of(this))
        r->setCanPop(!m_busy);
}

// Returns the form to a usable state with a message. m_busy must drop before sync(), which then
// unlocks the field, the buttons and the way out; the typed label stays for another try. The
// message is shown before it is announced, and the focus goes to the field last, when it accepts
// typing again.
void ExternalNewLinkDialog::fail(const QString &text)
{
    m_busy = false;
    m_error->setText(text);
    m_error->show();
    sync();
    announceAlert(m_error);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Sends the trimmed label and moves on to the link or back to the form. The dialog may be
// destroyed while the request runs, so after the wait nothing of it is touched until `alive` is
// checked; the store is copied into the coroutine beforehand for the same reason. The first check
// lets in one request at a time and none after an invite exists.
QCoro::Task<> ExternalNewLinkDialog::create()
{
    if (m_busy || m_invite || !ready() || !m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    const SharedChannelsStorePtr store = m_store;
    m_busy = true;
    m_error->hide();
    m_error->clear();
    sync();
    std::exception_ptr error;
    std::optional<ChannelInvite> made;
    try {
        QCoro::Task<ChannelInvite> making =
            SharedChannelsApi::createChannelInvite(*m_api, m_channel.id(), m_field->text().trimmed());
        made = co_await std::move(making);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const bool refused = guestLinksRefused(error);
        // The store hears a refusal even when the dialog has gone.
        if (refused && store)
            store->accessRefused();
        if (!alive)
            co_return;
        fail(refused ? kRefused : failureMessageOf(error).value_or(kMakeFailed));
        co_return;
    }
    if (!alive)
        co_return;
    const std::optional<QString> url = externalLinkUrl(*m_api, made->path());
    if (!url) {
        // A path that would lead elsewhere gives no link to show, copy or share.
        fail(kMakeFailed);
        co_return;
    }
    m_busy = false;
    // m_invite is set before showMade(), which reads its label for the title and passes a copy of
    // it as the value of "Done".
    m_invite = std::move(made);
    showMade(*url);
}

void ExternalNewLinkDialog::showMade(const QString &url)
{
    m_url = url;
    // These widgets belong to the form that setPanel() replaces below. With m_field null, ready()
    // is false and sync() returns early, so a late call touches no old widget.
    m_field = nullptr;
    m_counter = nullptr;
    m_error = nullptr;
    m_cancel = nullptr;
    m_create = nullptr;
    auto *panel = new DialogPanel(QStringLiteral("Link for ") + m_invite->label(), this);
    panel->setObjectName(QStringLiteral("shared-link-made"));
    auto *body = new QWidget(panel);
    QVBoxLayout *column = bareColumn(body);
    auto *qr = new LinkQr(url, 160, body);
    qr->setObjectName(QStringLiteral("shared-link-qr"));
    column->addWidget(qr, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *box = new LinkUrlBox(url, QStringLiteral("Link"), body);
    box->setObjectName(QStringLiteral("shared-link-url"));
    column->addWidget(box);
    column->addSpacing(8);
    QLabel *note = textLabel(QStringLiteral("Anyone with this link can join the channel and see its history."),
                             TextRole::meta, Token::inkMuted, body, QStringLiteral("shared-link-note"));
    note->setWordWrap(true);
    column->addWidget(note);
    panel->setBody(body);
    m_copyButton =
        panel->addAction(QStringLiteral("Copy link"), std::any(), ActionLook::text, QStringLiteral("shared-link-copy"));
    disconnect(m_copyButton, &QPushButton::clicked, panel, nullptr);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copy(); });
    QPushButton *share =
        panel->addAction(QStringLiteral("Share"), std::any(), ActionLook::text, QStringLiteral("shared-link-share"));
    disconnect(share, &QPushButton::clicked, panel, nullptr);
    connect(share, &QPushButton::clicked, this, [this] { detach(shareLink(this, m_services, m_url)); });
    // The only action here that hands the invite to ask(); it carries a ChannelInvite, the type
    // routeResult() is asked for there.
    panel->addAction(QStringLiteral("Done"), *m_invite, ActionLook::filled, QStringLiteral("shared-link-done"));
    // create() left the route locked when it called sync() with m_busy set, and no sync() follows
    // on this path.
    if (Route *r = Route::of(this))
        r->setCanPop(true);
    setPanel(panel);
    m_copyButton->setFocus(Qt::OtherFocusReason);
}

void ExternalNewLinkDialog::copy()
{
    if (m_url.isEmpty() || !m_services.clipboard || !m_services.clipboard->setText(m_url))
        return;
    m_copied = true;
    m_copyButton->setText(QStringLiteral("Copied"));
}

QCoro::Task<std::optional<ChannelInvite>> ExternalNewLinkDialog::ask(QWidget *context, RuvoApi &api, Services services,
                                                                     Channel channel, SharedChannelsStorePtr store)
{
    auto *dialog = new ExternalNewLinkDialog(api, services, std::move(channel), std::move(store));
    Route *route = openDialog(context, dialog,
                              sharedDialogOptions(context, kAlertContent + 2 * DialogPanel::kPadding,
                                                  QStringLiteral("shared-new-link-route")));
    route->setInitialFocus(dialog->labelField());
    if (route->isActive())
        dialog->labelField()->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::optional<ChannelInvite>> waiting = routeResult<ChannelInvite>(route);
    std::optional<ChannelInvite> made = co_await std::move(waiting);
    co_return made;
}

// ---- QR ----

ExternalLinkQrDialog::ExternalLinkQrDialog(const Services &services, QString url, QString label, QString channelName,
                                           QWidget *parent)
    : StagedDialog(parent), m_services(services), m_url(std::move(url))
{
    setObjectName(QStringLiteral("shared-qr-dialog"));
    auto *panel = new DialogPanel(QString(), this);
    auto *body = new QWidget(panel);
    QVBoxLayout *column = bareColumn(body);
    auto *title = new ClampedLabel(label, 2, body);
    title->setObjectName(QStringLiteral("shared-qr-title"));
    title->setAccessibleName(label);
    setTextRole(title, TextRole::paneTitle, Token::ink);
    markHeading(title);
    column->addWidget(title);
    QLabel *channel = textLabel(QString(), TextRole::meta, Token::inkMuted, body, QStringLiteral("shared-qr-channel"));
    channel->setWordWrap(false);
    channel->setText(QStringLiteral("#") + channelName);
    channel->setMinimumWidth(0);
    // With the width ignored and a least width of 0, a long channel name cannot push the dialog
    // wider than its options say.
    channel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(channel);
    column->addSpacing(16);
    // Takes m_url, not url, which was moved from in the initialiser list.
    auto *qr = new LinkQr(m_url, 200, body);
    qr->setObjectName(QStringLiteral("shared-qr-code"));
    column->addWidget(qr, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    QLabel *scan = textLabel(QStringLiteral("Scan to join #") + channelName + QStringLiteral(" from a phone."),
                             TextRole::meta, Token::inkMuted, body, QStringLiteral("shared-qr-scan"));
    scan->setWordWrap(true);
    scan->setAlignment(Qt::AlignHCenter);
    column->addWidget(scan);
    panel->setBody(body);
    QPushButton *copyButton =
        panel->addAction(QStringLiteral("Copy link"), std::any(), ActionLook::text, QStringLiteral("shared-qr-copy"));
    disconnect(copyButton, &QPushButton::clicked, panel, nullptr);
    connect(copyButton, &QPushButton::clicked, this, [this, copyButton] {
        if (!m_services.clipboard || !m_services.clipboard->setText(m_url))
            return;
        m_copied = true;
        copyButton->setText(QStringLiteral("Copied"));
    });
    panel->addAction(QStringLiteral("Done"), std::any(), ActionLook::filled, QStringLiteral("shared-qr-done"));
    setPanel(panel);
}

void showExternalLinkQr(QWidget *context, const Services &services, const QString &channelName, const QString &label,
                        const QString &url)
{
    openDialog(context, new ExternalLinkQrDialog(services, url, label, channelName),
               sharedDialogOptions(context, kQrContent + 2 * DialogPanel::kPadding, QStringLiteral("shared-qr-route")));
}

// ---- end ----

ExternalEndDialog::ExternalEndDialog(bool canDelete, QWidget *parent) : StagedDialog(parent)
{
    setObjectName(QStringLiteral("shared-end-dialog"));
    auto *panel = new DialogPanel(QStringLiteral("End the work with people from outside"), this);
    auto *body = new QWidget(panel);
    QVBoxLayout *column = bareColumn(body);
    QList<QWidget *> rows;
    // Adds one row whose click closes the route with `value`. The inner lambda copies `value`
    // because it runs long after this helper's references are gone. It passes a QString, the type
    // ask() reads from the route.
    const auto option = [&](const QString &key, const QString &label, const QString &line, const QString &value,
                            bool destructive) {
        auto *row = new ExternalOptionRow(label, line, destructive, {}, body);
        row->setObjectName(key);
        connect(row, &QAbstractButton::clicked, this, [this, value] {
            if (Route *r = Route::of(this))
                r->close(value);
        });
        rows << row;
    };
    option(
        QStringLiteral("shared-end-keep"), QStringLiteral("Keep the history"),
        QStringLiteral("Stops every link and removes everyone from outside. Your team keeps all messages and files."),
        kKeep, false);
    // Without the right to delete, the row is not made at all, so kDelete cannot come back from
    // ask().
    if (canDelete)
        option(QStringLiteral("shared-end-delete"), QStringLiteral("Delete the channel"), QString(), kDelete, true);
    column->addWidget(new RowGroup(rows, body));
    panel->setBody(body);
    panel->addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("shared-end-cancel"));
    setPanel(panel);
}

QCoro::Task<std::optional<QString>> ExternalEndDialog::ask(QWidget *context, bool canDelete)
{
    Route *route = openDialog(
        context, new ExternalEndDialog(canDelete),
        sharedDialogOptions(context, kAlertContent + 2 * DialogPanel::kPadding, QStringLiteral("shared-end-route")));
    QCoro::Task<std::optional<QString>> waiting = routeResult<QString>(route);
    std::optional<QString> choice = co_await std::move(waiting);
    co_return choice;
}

} // namespace ruvo
