/*
 * Two modal dialogs: one enrols an authenticator, the other shows recovery codes until the user
 * confirms they are saved. Enrolment has two steps told apart by m_enrolment: while it is empty, a
 * submit asks the server for a setup key; once it is filled, a submit confirms a fresh code and
 * receives the recovery codes. The handlers change the members and then call refresh(), which sets
 * the widgets from them. While m_busy is set, the inputs are locked and the dialog refuses to
 * close. run() and showRecoveryCodes() open a dialog and wait for its finished signal.
 */
#include "session/ui/account_security_enrolment.h"

#include "kit/ui/text_label.h"

#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "platform/ui/qr_painter.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "session/ui/auth_page.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr int kContentWidth = 420;
constexpr int kMaxScrollHeight = 560;

// The dialog's body scrolls inside a column 420 wide that is as tall as it needs, up to a limit.
QScrollArea *scrollingBody(QWidget *body, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    body->setFixedWidth(kContentWidth);
    // The body is created without a parent; from here on the scroll area owns it.
    scroll->setWidget(body);
    // The bar's width is added to the column, so a bar that appears does not cover the text or
    // force sideways scrolling.
    scroll->setFixedWidth(kContentWidth + scroll->verticalScrollBar()->sizeHint().width());
    return scroll;
}

// A label in a text role with its own size, weight and spacing, kept across theme changes.
class StyledLabel : public QLabel {
public:
    // An unset size or weight, or a spacing of 0, keeps what the role gives. The setup key asks
    // for weight 700 and spacing 2 at the role's size; the recovery codes ask for 16 pixels at the
    // role's weight.
    struct Look {
        TextRole role;
        Token colour;
        std::optional<int> pixelSize = {};
        std::optional<int> weight = {};
        qreal letterSpacing = 0;
    };
    StyledLabel(Look look, QWidget *parent) : QLabel(parent), m_look(look) {}

protected:
    bool event(QEvent *e) override
    {
        // The look depends on the theme, so it is applied before first display and again at each
        // theme change. The font and palette events that apply() causes are not handled here, so
        // it does not set itself off again.
        if (e->type() == QEvent::Polish || e->type() == RuvoThemeChangeEvent::eventType())
            apply();
        return QLabel::event(e);
    }

private:
    void apply()
    {
        const RuvoContext ctx = RuvoContext::of(this);
        RuvoTextStyle style = ctx.type().role(m_look.role);
        if (m_look.weight)
            style = style.withWeight(*m_look.weight);
        QFont f = style.font();
        if (m_look.pixelSize)
            f.setPixelSize(*m_look.pixelSize);
        if (m_look.letterSpacing > 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, m_look.letterSpacing);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, ctx.ruvo().colour(m_look.colour));
        pal.setColor(QPalette::Text, ctx.ruvo().colour(m_look.colour));
        setPalette(pal);
    }
    Look m_look;
};

// Gives the scroll area the height its body needs at the fixed width, since wrapped labels grow
// taller as they get narrower. A body 300 high gives 300; one 700 high gives 560 and scrolls. Call
// it again after anything that changes the body's height.
void fitScroll(QScrollArea *scroll)
{
    QWidget *body = scroll->widget();
    body->adjustSize();
    const int h = body->hasHeightForWidth() ? body->heightForWidth(kContentWidth) : body->sizeHint().height();
    scroll->setFixedHeight(std::min(h, kMaxScrollHeight));
}

} // namespace

// ---- secret field ----

SecretField::SecretField(const QString &name, const QString &label, Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    // The row takes the name with a suffix and the edit takes it bare: mfaCodeField names the
    // edit, mfaCodeFieldRow the whole row.
    setObjectName(name + QStringLiteral("Row"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    m_label = textLabel(label, TextRole::label, Token::inkMuted, this, name + QStringLiteral("Label"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(name);
    m_label->setBuddy(m_edit);
    m_problem = textLabel({}, TextRole::meta, Token::danger, this, name + QStringLiteral("Error"));
    m_problem->hide();
    col->addWidget(m_label);
    col->addWidget(m_edit);
    col->addWidget(m_problem);
    // Run again here although the label has its text: this also gives the edit its accessible
    // name, which must follow each later change of the label.
    setLabel(label);
    setKind(kind);
}

QString SecretField::text() const { return m_edit->text(); }
void SecretField::clear() { m_edit->clear(); }
QString SecretField::label() const { return m_label->text(); }

void SecretField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_edit->setAccessibleName(label);
}

// Passwords and recovery codes are typed hidden, an authenticator code in plain sight. The text
// already typed stays, so a caller that goes from a hidden kind to the plain one must clear the
// field first. The input hints steer an on-screen keyboard but do not restrict what can be typed.
void SecretField::setKind(Kind kind)
{
    m_kind = kind;
    switch (kind) {
    case Kind::password:
    case Kind::recoveryCode:
        m_edit->setEchoMode(QLineEdit::Password);
        m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                    | Qt::ImhNoAutoUppercase);
        break;
    case Kind::authenticatorCode:
        m_edit->setEchoMode(QLineEdit::Normal);
        m_edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        break;
    }
}

void SecretField::setReadOnly(bool readOnly) { m_edit->setReadOnly(readOnly); }
QString SecretField::problem() const { return m_problem->text(); }

// Tests only that something other than spaces was typed; the form of a code is not checked.
// Trimming serves this test alone, and text() still returns the input as typed. On failure the
// message is built from the current label, such as "Enter Recovery code.", so it fits the kind
// being asked for.
bool SecretField::check()
{
    if (!m_edit->text().trimmed().isEmpty()) {
        clearProblem();
        return true;
    }
    m_problem->setText(QStringLiteral("Enter ") + label() + u'.');
    m_problem->show();
    setFieldError(m_edit, true);
    announceAlert(m_problem);
    return false;
}

void SecretField::clearProblem()
{
    m_problem->clear();
    m_problem->hide();
    setFieldError(m_edit, false);
}

// ---- QR code ----

QPixmap setupQrPixmap(const QString &text, qreal dpr)
{
    constexpr int kBox = 200;
    constexpr int kMargin = 16;
    constexpr int kScale = 8;
    const QImage qr = platform::qrImage(text, kScale);
    if (qr.isNull())
        return {};
    // The image carries a 4-module quiet zone; the margin here takes its place.
    const int zone = 4 * kScale;
    // With 8 pixels to a module the quiet zone is 32 pixels on each side. A code of 29 modules
    // comes as 296 pixels square, and the middle 232 are kept.
    const QImage modules = qr.copy(zone, zone, qr.width() - 2 * zone, qr.height() - 2 * zone);
    // Sized in device pixels, 400 by 400 at a ratio of 2. Once the ratio is set below, the painter
    // works in the 200 by 200 logical box on any screen.
    QPixmap pm(QSize(kBox, kBox) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap holds undefined pixels, and the corners outside the rounded box are not painted
    // over.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, kBox, kBox), 12, 12);
    // Scanners need dark modules on a light ground, whatever the theme.
    p.fillPath(box, Qt::white);
    // Smoothing would blur the edges between modules when the image is scaled into the 168 by 168
    // space inside the margins.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(kMargin, kMargin, kBox - 2 * kMargin, kBox - 2 * kMargin), modules);
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return pm;
}

// ---- enrolment dialog ----

MfaEnrollmentDialog::MfaEnrollmentDialog(RuvoApiPtr api, bool replace, bool recoveryEnrollmentAvailable,
                                         QWidget *parent)
    : QDialog(parent), m_api(std::move(api)), m_replace(replace), m_recoveryWindow(recoveryEnrollmentAvailable)
{
    setObjectName(QStringLiteral("mfaEnrollmentDialog"));
    const QString title = replace ? QStringLiteral("Replace authenticator") : QStringLiteral("Set up authenticator");
    setWindowTitle(title);
    setModal(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 20);
    root->setSpacing(16);
    // The dialog follows its layout's size hint and cannot be resized by hand, so it grows and
    // shrinks when refresh() switches steps and fits the scroll area anew.
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->addWidget(textLabel(title, TextRole::paneTitle, Token::ink, this, QStringLiteral("mfaTitle")));

    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(textLabel(QStringLiteral("Use an authenticator such as Apple Passwords, Google Authenticator or "
                                            "1Password. Only save this setup key in your authenticator."),
                             TextRole::body, Token::inkMuted, body));
    // Placed outside the step widgets because both requests send the password, so it stays visible
    // and is checked in both steps.
    m_password = new SecretField(QStringLiteral("mfaPasswordField"), QStringLiteral("Current password"),
                                 SecretField::Kind::password, body);
    col->addWidget(m_password);

    m_replaceStep = new QWidget(body);
    auto *replaceCol = new QVBoxLayout(m_replaceStep);
    replaceCol->setContentsMargins(0, 0, 0, 0);
    replaceCol->setSpacing(10);
    replaceCol->addWidget(
        textLabel(QStringLiteral("Confirm with your current authenticator or an unused recovery code. "
                                 "Your current authenticator stays enabled until you verify the "
                                 "replacement."),
                  TextRole::body, Token::inkMuted, m_replaceStep));
    m_current = new SecretField(QStringLiteral("mfaCurrentCodeField"), QStringLiteral("Current authenticator code"),
                                SecretField::Kind::authenticatorCode, m_replaceStep);
    replaceCol->addWidget(m_current);
    m_codeToggle = new QPushButton(m_replaceStep);
    m_codeToggle->setObjectName(QStringLiteral("mfaCodeToggle"));
    setButtonKind(m_codeToggle, ButtonKind::text);
    // Push buttons in a QDialog are auto-default unless told otherwise. Enter in a field would
    // then click one of them besides running submit(); a click on this one would wipe the code
    // just typed.
    m_codeToggle->setAutoDefault(false);
    connect(m_codeToggle, &QPushButton::clicked, this, [this] { toggleRecoveryCode(); });
    replaceCol->addWidget(m_codeToggle, 0, Qt::AlignLeft);
    col->addWidget(m_replaceStep);

    // Stands in for the replace step when a recent recovery-code sign-in already counts as the
    // proof, so no current code is asked for.
    m_recoveryWindowText = textLabel(QStringLiteral("Your recent recovery-code sign-in allows this replacement for 5 "
                                                    "minutes. Confirm your password. The current authenticator stays "
                                                    "enabled until you verify the new one."),
                                     TextRole::body, Token::inkMuted, body, QStringLiteral("mfaRecoveryWindow"));
    col->addWidget(m_recoveryWindowText);

    // Stays hidden until the server has answered the first request, as the key and the QR code
    // come with that answer.
    m_setupStep = new QWidget(body);
    m_setupStep->setObjectName(QStringLiteral("mfaSetupStep"));
    auto *setupCol = new QVBoxLayout(m_setupStep);
    setupCol->setContentsMargins(0, 0, 0, 0);
    setupCol->setSpacing(10);
    setupCol->addWidget(textLabel(QStringLiteral("Scan this QR code with your authenticator, or enter the setup key "
                                                 "manually on this phone."),
                                  TextRole::body, Token::inkMuted, m_setupStep));
    m_qr = pictureLabel(m_setupStep);
    m_qr->setObjectName(QStringLiteral("mfaQr"));
    m_qr->setFixedSize(200, 200);
    m_qr->setAccessibleName(QStringLiteral("Authenticator setup QR code. Keep this private."));
    setupCol->addWidget(m_qr, 0, Qt::AlignHCenter);
    setupCol->addWidget(textLabel(QStringLiteral("Manual setup key · Time based / 6 digits"), TextRole::label,
                                  Token::inkMuted, m_setupStep));
    m_secret = new StyledLabel({TextRole::body, Token::ink, std::nullopt, 700, 2.0}, m_setupStep);
    m_secret->setObjectName(QStringLiteral("mfaSecret"));
    // The key comes from the server and must appear character for character, not be read as rich
    // text.
    m_secret->setTextFormat(Qt::PlainText);
    m_secret->setWordWrap(true);
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_secret->setAccessibleName(QStringLiteral("Private manual setup key"));
    setupCol->addWidget(m_secret);
    m_newCode = new SecretField(QStringLiteral("mfaCodeField"), QStringLiteral("Authenticator code"),
                                SecretField::Kind::authenticatorCode, m_setupStep);
    setupCol->addWidget(m_newCode);
    setupCol->addWidget(textLabel(QStringLiteral("Enter a fresh code to enable protection. Setup expires after 10 "
                                                 "minutes. Enabling it signs out your other devices."),
                                  TextRole::preview, Token::inkMuted, m_setupStep));
    col->addWidget(m_setupStep);

    m_errorLabel = textLabel({}, TextRole::body, Token::danger, body, QStringLiteral("mfaError"));
    m_errorLabel->hide();
    col->addWidget(m_errorLabel);
    root->addWidget(scrollingBody(body, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("mfaCancel"));
    setButtonKind(m_cancel, ButtonKind::text);
    m_cancel->setAutoDefault(false);
    // Checks m_busy itself, because it calls the base class directly and so goes round the check
    // in reject().
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            QDialog::reject();
    });
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("mfaPrimary"));
    setButtonKind(m_primary, ButtonKind::filled);
    m_primary->setAutoDefault(false);
    connect(m_primary, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    root->addLayout(buttons);

    // Enter submits from whichever field has the focus; submit() works out the step from
    // m_enrolment, not from the field.
    for (SecretField *f : {m_password, m_current, m_newCode})
        connect(f->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    // The toggle and the primary button have no text yet, and no step has been hidden. This first
    // call settles all of that for step one.
    refresh();
    m_password->edit()->setFocus();
}

MfaEnrollmentDialog::~MfaEnrollmentDialog() = default;

QCoro::Task<std::optional<QStringList>> MfaEnrollmentDialog::run(RuvoApiPtr api, bool replace,
                                                                 bool recoveryEnrollmentAvailable, QWidget *parent)
{
    // The parent owns the dialog and may delete it during the wait. The QPointer is then null, and
    // the answer is none.
    QPointer<MfaEnrollmentDialog> dialog =
        new MfaEnrollmentDialog(std::move(api), replace, recoveryEnrollmentAvailable, parent);
    // open() returns at once, unlike exec(), so no nested event loop runs while the coroutine
    // waits.
    dialog->open();
    auto awaitSignalTask = awaitSignal(dialog.data(), &QDialog::finished);
    co_await std::move(awaitSignalTask);
    if (!dialog)
        co_return std::nullopt;
    // Read before deleteLater() is asked for. The codes are filled in only by a confirmed
    // enrolment, not by a cancelled one.
    std::optional<QStringList> codes = dialog->codes();
    dialog->deleteLater();
    co_return codes;
}

void MfaEnrollmentDialog::reject()
{
    // The back gesture and Escape cannot close the dialog while a request runs.
    if (!m_busy)
        QDialog::reject();
}

// A request to close the window arrives here first. If it went through during a request, run()
// would read the codes before the answer had set them.
void MfaEnrollmentDialog::closeEvent(QCloseEvent *e)
{
    if (m_busy) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Sets the widgets from the members and changes none of them, so it can be called at any time and
// as often as needed. In step one a first enrolment shows the password alone; a replacement adds
// either the current code or the recovery-window text, not both.
void MfaEnrollmentDialog::refresh()
{
    const bool stepOne = !m_enrolment;
    m_replaceStep->setVisible(stepOne && m_replace && !m_recoveryWindow);
    m_recoveryWindowText->setVisible(stepOne && m_replace && m_recoveryWindow);
    m_setupStep->setVisible(!stepOne);
    m_current->setLabel(m_useRecoveryCode ? QStringLiteral("Recovery code")
                                          : QStringLiteral("Current authenticator code"));
    m_current->setKind(m_useRecoveryCode ? SecretField::Kind::recoveryCode : SecretField::Kind::authenticatorCode);
    m_codeToggle->setText(m_useRecoveryCode ? QStringLiteral("Use authenticator app")
                                            : QStringLiteral("Use a recovery code"));
    // Drawn only when the key differs from the one on show, since refresh() also runs at the start
    // and end of each request.
    if (m_enrolment && m_secret->text() != m_enrolment->secret) {
        m_secret->setText(m_enrolment->secret);
        m_secret->setAccessibleDescription(m_enrolment->secret);
        m_qr->setPixmap(setupQrPixmap(m_enrolment->otpauthUrl, devicePixelRatioF()));
    }
    m_primary->setText(m_busy    ? QStringLiteral("Verifying…")
                       : stepOne ? QStringLiteral("Continue")
                                 : QStringLiteral("Verify and enable"));
    m_primary->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    m_codeToggle->setEnabled(!m_busy);
    // Read-only rather than disabled: a disabled field would lose the focus, and the user may have
    // to correct it after a failure.
    for (SecretField *f : {m_password, m_current, m_newCode})
        f->setReadOnly(m_busy);
    const QString error = m_error.value_or(QString());
    // True when the text differs or when the label's visibility does not match the error. An
    // unchanged error is therefore not announced again by an unrelated refresh. A repeated failure
    // is, because runSubmit() clears the error before each request.
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        announceAlert(m_errorLabel);
    }
    // Must come last, since the height depends on the texts and the visibility set above.
    if (auto *scroll = findChild<QScrollArea *>())
        fitScroll(scroll);
}

void MfaEnrollmentDialog::toggleRecoveryCode()
{
    if (m_busy)
        return;
    m_useRecoveryCode = !m_useRecoveryCode;
    // The two kinds of code do not mix, and a recovery code typed hidden would show in plain text
    // once the field turns into an authenticator field. The old message goes too, as it names the
    // old label.
    m_current->clear();
    m_current->clearProblem();
    refresh();
    m_current->edit()->setFocus();
}

bool MfaEnrollmentDialog::validate()
{
    bool ok = m_password->check();
    // check() stands before ok, so it runs even when the password has already failed. With both
    // fields empty, both messages appear at once instead of one per attempt.
    if (!m_enrolment && m_replace && !m_recoveryWindow)
        ok = m_current->check() && ok;
    if (m_enrolment)
        ok = m_newCode->check() && ok;
    return ok;
}

// Starts the coroutine without waiting for it. A failed request does not come back here;
// runSubmit() puts its message in the dialog.
void MfaEnrollmentDialog::submit() { detach(runSubmit()); }

// Runs one request for the current step. A first success moves the dialog on to step two; a second
// one closes it. After a failure the step and the setup key stay as they are, so the user can try
// again.
QCoro::Task<> MfaEnrollmentDialog::runSubmit()
{
    if (m_busy || !validate())
        co_return;
    // Set before the first wait, so a second Enter or click during the request returns at the
    // check above.
    m_busy = true;
    m_error.reset();
    refresh();

    // The dialog can be destroyed during a request. After each wait the guard is tested before a
    // member is touched, and the api pointer and password are held as locals.
    const Guard guard(this);
    const RuvoApiPtr api = m_api;
    const QString password = m_password->text();
    std::optional<QString> failure;
    try {
        if (!m_enrolment) {
            std::optional<QString> code;
            // A first enrolment passes no code at all. A replacement passes one: the typed text,
            // or a null string within the recovery window, where the field is not shown.
            if (m_replace)
                code = m_recoveryWindow ? QString() : m_current->text();
            auto enrollMfaTask = api->enrollMfa(password, code);
            const json::Object answer = co_await std::move(enrollMfaTask);
            if (!guard)
                co_return;
            // Both strings are taken before anything changes. If one of them throws, the dialog
            // stays in step one with the typed code kept.
            Enrolment enrolment{json::requireString(answer, "otpauth_url"), json::requireString(answer, "secret")};
            m_current->clear();
            m_enrolment = std::move(enrolment);
        } else {
            auto confirmMfaTask = api->confirmMfa(password, m_newCode->text());
            const QStringList codes = co_await std::move(confirmMfaTask);
            if (!guard)
                co_return;
            // The codes must be in place before accept(), which emits the signal run() waits for.
            // The return after it skips the refresh of a dialog that is already closed.
            m_codes = codes;
            m_busy = false;
            accept();
            co_return;
        }
    } catch (...) {
        // An exception without a message of its own gets the general one, so a failure is not left
        // silent.
        failure = failureMessageOf(std::current_exception()).value_or(kFailed);
    }
    // The checks inside the try are skipped when a request throws, so the guard is tested again
    // for that path.
    if (!guard)
        co_return;
    m_busy = false;
    m_error = failure;
    refresh();
    // Reached without a failure only when the setup key has just arrived; the next thing to type
    // is the new code. After a failure the focus is left alone.
    if (m_enrolment && !failure)
        m_newCode->edit()->setFocus();
}

// ---- recovery codes ----

RecoveryCodesDialog::RecoveryCodesDialog(QStringList codes, QWidget *parent)
    : QDialog(parent), m_codes(std::move(codes))
{
    setObjectName(QStringLiteral("recoveryCodesDialog"));
    setWindowTitle(QStringLiteral("Save your recovery codes"));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 20);
    root->setSpacing(16);
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->addWidget(textLabel(windowTitle(), TextRole::paneTitle, Token::ink, this));

    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(
        textLabel(QStringLiteral("These codes are shown only now. Save them in your password manager or write "
                                 "them down somewhere private. Each works once if you lose your "
                                 "authenticator."),
                  TextRole::body, Token::inkMuted, body));
    auto *list = new StyledLabel({TextRole::code, Token::ink, 16}, body);
    list->setObjectName(QStringLiteral("recoveryCodes"));
    list->setTextFormat(Qt::RichText);
    QStringList escaped;
    // The list is shown as HTML to get its line spacing, so a code holding "<" must become "&lt;"
    // to be displayed as it is.
    for (const QString &code : std::as_const(m_codes))
        escaped << code.toHtmlEscaped();
    list->setText(QStringLiteral("<div style=\"line-height:170%\">") + escaped.join(QStringLiteral("<br>"))
                  + QStringLiteral("</div>"));
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list->setAccessibleName(QStringLiteral("Private one-use recovery codes"));
    // Built from the plain codes, so assistive technology gets them without markup. Two codes A
    // and B read as "A. B".
    list->setAccessibleDescription(m_codes.join(QStringLiteral(". ")));
    col->addWidget(list);

    m_copy = new QPushButton(QStringLiteral("Copy codes"), body);
    m_copy->setObjectName(QStringLiteral("copyCodes"));
    setButtonKind(m_copy, ButtonKind::outlined);
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Taken from m_codes, not from the label, so the clipboard gets one plain code per line.
        const QString text = m_codes.join(u'\n');
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        clipboard->setText(text);
        // A clipboard that did not take the text leaves the label as it was.
        if (clipboard->text() == text)
            m_copy->setText(QStringLiteral("Copied"));
    });
    col->addWidget(m_copy, 0, Qt::AlignLeft);
    col->addWidget(textLabel(QStringLiteral("Copying puts these codes on your clipboard, which may sync to your other "
                                            "devices. Never send them in chat."),
                             TextRole::preview, Token::inkMuted, body));
    m_saved = new QCheckBox(QStringLiteral("I have saved my recovery codes"), body);
    m_saved->setObjectName(QStringLiteral("codesSaved"));
    col->addWidget(m_saved);
    auto *scroll = scrollingBody(body, this);
    root->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("codesDone"));
    setButtonKind(m_done, ButtonKind::filled);
    m_done->setAutoDefault(false);
    m_done->setEnabled(false);
    // Done follows the box both ways: clearing the tick disables it again.
    connect(m_saved, &QCheckBox::toggled, m_done, &QPushButton::setEnabled);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (isConfirmed())
            accept();
    });
    buttons->addWidget(m_done);
    root->addLayout(buttons);
    // Once is enough here, as nothing in this body is shown or hidden later.
    fitScroll(scroll);
}

bool RecoveryCodesDialog::isConfirmed() const { return m_saved->isChecked(); }

// Escape ends up here and does nothing until the box is ticked, since the codes cannot be shown
// again.
void RecoveryCodesDialog::reject()
{
    if (isConfirmed())
        QDialog::reject();
}

// Closing the window is held to the same condition as Escape, or it would be a way past the tick.
void RecoveryCodesDialog::closeEvent(QCloseEvent *e)
{
    if (!isConfirmed()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Completes when the dialog has finished. How it was closed makes no difference, because both ways
// out need the tick. If the context widget was destroyed meanwhile, the dialog went with it and
// there is nothing left to delete.
QCoro::Task<> showRecoveryCodes(QWidget *context, QStringList codes)
{
    QPointer<RecoveryCodesDialog> dialog = new RecoveryCodesDialog(std::move(codes), context);
    dialog->open();
    auto awaitSignalTask = awaitSignal(dialog.data(), &QDialog::finished);
    co_await std::move(awaitSignalTask);
    if (dialog)
        dialog->deleteLater();
}

} // namespace ruvo
