/*
 * Runs a two-stage dialog that trades a password and a code for a new agent token. ask() opens the
 * dialog on the form; create() checks the fields, sends the request and, on success, hands over to
 * showToken(), which swaps the panel and never goes back. m_busy and m_issued drive the flow: they
 * stop a second request, and together they decide whether the route may be popped. The coroutines
 * test a guard after waiting, before they touch the dialog again.
 */
#include "admin/ui/agent_token_dialog.h"

#include "admin/agent_api.h"
#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Both parameters are taken by value and so live in the coroutine's own frame, independent of the
// lambda in clipboardWrite() that starts it. A null clipboard answers false.
QCoro::Task<bool> writeTo(platform::Clipboard *clipboard, QString text)
{
    co_return clipboard && clipboard->setText(text);
}

// The token in a bordered box with rounded corners.
class TokenBox : public QFrame {
public:
    explicit TokenBox(QWidget *child, QWidget *parent = nullptr) : QFrame(parent)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(12, 10, 12, 10);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedBox(p, QRectF(rect()), t.colour(Token::line), t.colour(Token::fillSubtle), 8);
    }
};

// The token as selectable monospace text that breaks anywhere (it has no spaces) and is as tall
// as its lines.
class TokenText : public QPlainTextEdit {
public:
    TokenText(const QString &text, QWidget *parent) : QPlainTextEdit(parent)
    {
        // Turned off before the text goes in, so that the undo history never holds a copy of the
        // token.
        setUndoRedoEnabled(false);
        setPlainText(text);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fit();
    }
    ~TokenText() override { clear(); }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        // The base class goes first so that the text is wrapped at the new width before fit()
        // counts its lines.
        QPlainTextEdit::resizeEvent(e);
        fit();
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::FontChange)
            fit();
        return QPlainTextEdit::event(e);
    }

private:
    void fit()
    {
        // A plain text layout gives its document height in lines, not pixels, hence the
        // multiplication. With 3 lines, a line spacing of 16 and a document margin of 4, the
        // height is 3 * 16 + 2 * 4 + 2 = 58. An empty document still gets one line.
        const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
        const int h = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + 2;
        // Setting the height causes another resize event, which calls fit() again; the comparison
        // ends that round trip once the height is right.
        if (height() != h)
            setFixedHeight(h);
    }
};

} // namespace

ClipboardWrite clipboardWrite(platform::Clipboard *clipboard)
{
    // Only the pointer is captured, so the clipboard has to outlive the returned function.
    return [clipboard](QString text) { return writeTo(clipboard, std::move(text)); };
}

AgentTokenDialog::AgentTokenDialog(RuvoApi &api, QString agentId, QString agentName, ClipboardWrite copy,
                                   QWidget *parent)
    : StagedDialog(parent), m_api(&api), m_agentId(std::move(agentId)), m_agentName(std::move(agentName)),
      m_copyWrite(copy ? std::move(copy) : clipboardWrite(nullptr))
{
    setObjectName(QStringLiteral("agent-token-dialog"));
    showForm();
}

AgentTokenDialog::~AgentTokenDialog()
{
    // Overwrite what this dialog alone still holds of the secret.
    if (m_tokenText)
        m_tokenText->clear();
    m_token.fill(QChar(u'\0'));
    m_token.clear();
}

Route *AgentTokenDialog::route() const { return Route::of(this); }

// Asks isHidden() and not isVisible(), so the text is also found while the dialog itself is not on
// screen. Once the token shows there is no error label, and the answer is empty.
QString AgentTokenDialog::errorText() const { return m_error && !m_error->isHidden() ? m_error->text() : QString(); }

void AgentTokenDialog::showForm()
{
    auto *panel = new DialogPanel(QStringLiteral("New token for ") + m_agentName, this);
    panel->setObjectName(QStringLiteral("agent-token-form"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *intro = textLabel(QStringLiteral("The token has every scope and lasts 90 days. It works only for ")
                                  + m_agentName + QStringLiteral(", and you will see it once."),
                              TextRole::body, Token::inkMuted, body);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(12);
    column->addWidget(textLabel(QStringLiteral("Password"), TextRole::label, Token::inkMuted, body));
    m_password = new QLineEdit(body);
    m_password->setObjectName(QStringLiteral("agent-token-password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                                    | Qt::ImhHiddenText);
    column->addWidget(m_password);
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Authenticator code"), TextRole::label, Token::inkMuted, body));
    m_code = new QLineEdit(body);
    m_code->setObjectName(QStringLiteral("agent-token-code"));
    m_code->setAccessibleName(QStringLiteral("Authenticator code"));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    column->addWidget(m_code);
    m_error = textLabel(QString(), TextRole::preview, Token::danger, body, QStringLiteral("agent-token-error"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addSpacing(4);
    column->addWidget(m_error);
    panel->setBody(body);
    m_cancel =
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("agent-token-cancel"));
    m_create = panel->addAction(QStringLiteral("Create token"), std::any(), ActionLook::filled,
                                QStringLiteral("agent-token-create"));
    // Creating moves the dialog on instead of closing it.
    disconnect(m_create, &QPushButton::clicked, panel, nullptr);
    connect(m_create, &QPushButton::clicked, this, [this] { detach(create()); });
    // Return in either field does the same as the button. create() ignores the call while a
    // request is running.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { detach(create()); });
    connect(m_code, &QLineEdit::returnPressed, this, [this] { detach(create()); });
    setPanel(panel);
}

void AgentTokenDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : {static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_code),
                       static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_create)})
        if (w)
            w->setEnabled(!busy);
    // The route is held while a request runs, because closing then would lose a token the server
    // may already have issued.
    if (Route *r = route())
        r->setCanPop(!busy && !m_issued);
}

QCoro::Task<> AgentTokenDialog::create()
{
    // With m_issued set the form's fields are null, so this test has to come before they are read.
    if (m_busy || m_issued || !m_api)
        co_return;
    const QString password = m_password->text();
    // Only the code is trimmed: " 123456 " is sent as "123456", while spaces in the password count
    // as part of it.
    const QString code = m_code->text().trimmed();
    if (password.isEmpty() || code.isEmpty()) {
        m_error->setText(QStringLiteral("Enter your password and your authenticator code."));
        m_error->show();
        announceAlert(m_error);
        (password.isEmpty() ? m_password : m_code)->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // Taken before the wait and tested after it on both paths, since the dialog may be gone when
    // the answer arrives. Touching a member before that test would reach into a deleted object.
    const Guard alive = m_api->guard(this);
    setBusy(true);
    m_error->hide();
    m_error->clear();
    try {
        QCoro::Task<IssuedAgentToken> issuing = AgentApi::createAgentToken(*m_api, m_agentId, password, code);
        IssuedAgentToken issued = co_await std::move(issuing);
        if (!alive)
            co_return;
        m_token = std::move(issued.token);
        m_password->clear();
        m_code->clear();
        // Set directly and not through setBusy(false), which would enable the form again and let
        // the route be popped just before the token is shown.
        m_busy = false;
        showToken();
    } catch (...) {
        if (!alive)
            co_return;
        // The fields must be enabled before setFocus() below, as a disabled widget cannot take the
        // focus. Their contents stay, so the user can correct one and try again.
        setBusy(false);
        m_error->setText(failureMessageOf(std::current_exception())
                             .value_or(QStringLiteral("The token could not be created. Try again.")));
        m_error->show();
        announceAlert(m_error);
        m_password->setFocus(Qt::OtherFocusReason);
    }
}

void AgentTokenDialog::showToken()
{
    // From here on create() returns at once, passwordField() and codeField() answer null, and
    // errorText() is empty. The pointers are cleared before setPanel() puts another panel in the
    // form's place.
    m_issued = true;
    m_password = nullptr;
    m_code = nullptr;
    m_error = nullptr;
    m_cancel = nullptr;
    m_create = nullptr;
    // Made inside the dialog, never parentless: widgets take their colours from the theme they are
    // made under.
    auto *panel = new DialogPanel(QStringLiteral("Token for ") + m_agentName, this);
    panel->setObjectName(QStringLiteral("agent-token-once"));
    auto *body = new QWidget(panel);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel *warn =
        textLabel(QStringLiteral("Copy it now. You will not see it again."), TextRole::body, Token::ink, body);
    warn->setWordWrap(true);
    column->addWidget(warn);
    m_tokenText = new TokenText(m_token, body);
    m_tokenText->setObjectName(QStringLiteral("agent-token-text"));
    m_tokenText->setAccessibleName(QStringLiteral("Token"));
    setTextRole(m_tokenText, TextRole::code, Token::ink);
    column->addWidget(new TokenBox(m_tokenText, body));
    m_copyButton = new QPushButton(QStringLiteral("Copy"), body);
    m_copyButton->setObjectName(QStringLiteral("agent-token-copy"));
    setButtonKind(m_copyButton, ButtonKind::outlined);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { detach(copy()); });
    column->addWidget(m_copyButton, 0, Qt::AlignLeft);
    panel->setBody(body);
    QPushButton *done =
        panel->addAction(QStringLiteral("Done"), true, ActionLook::filled, QStringLiteral("agent-token-done"));
    // "Done" is the only way out now.
    disconnect(done, &QPushButton::clicked, panel, nullptr);
    connect(done, &QPushButton::clicked, this, [this] {
        if (Route *r = route()) {
            // The route has been held since the request began, so it must be released before it
            // can close with true, the answer that ask() passes on.
            r->setCanPop(true);
            r->close(true);
        }
    });
    if (Route *r = route())
        r->setCanPop(false);
    setPanel(panel);
    m_copyButton->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> AgentTokenDialog::copy()
{
    if (m_token.isEmpty())
        co_return;
    const Guard alive(this);
    // The token is passed as it is in m_token, not read back from the text widget.
    QCoro::Task<bool> writing = m_copyWrite(m_token);
    const bool done = co_await std::move(writing);
    // A failed write changes nothing: the button still says "Copy" and can be pressed again.
    if (!alive || !done)
        co_return;
    m_copied = true;
    m_copyButton->setText(QStringLiteral("Copied"));
}

QCoro::Task<bool> AgentTokenDialog::ask(QWidget *context, RuvoApi &api, QString agentId, QString agentName,
                                        ClipboardWrite copy)
{
    auto *dialog = new AgentTokenDialog(api, std::move(agentId), std::move(agentName), std::move(copy));
    Route *route = openDialog(
        context, dialog, {.barrierDismissible = false, .maxWidth = 400, .name = QStringLiteral("agent-token-route")});
    // The password field exists already, because the constructor builds the form.
    route->setInitialFocus(dialog->m_password);
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    const std::optional<bool> answer = co_await std::move(waiting);
    // Only "Done" closes with true. Cancel gives false, and so does a route that ends without an
    // answer. The dialog pointer is not used after the wait.
    co_return answer.value_or(false);
}

} // namespace ruvo
