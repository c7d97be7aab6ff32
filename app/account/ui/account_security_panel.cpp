/*
 * Shows whether an authenticator app protects the account and which devices are signed in, and
 * runs the changes to both. The panel keeps its state in a few members (last status, session list,
 * error, loading and busy flags), and present() turns them into widgets, so a change of state
 * needs a call to it. An action starts at a button, passes a check that nothing else is running,
 * and goes on as a coroutine that asks in a dialog, makes the change and usually loads again. The
 * verification dialog makes the server call itself through onSubmit and stays open on failure, so
 * its caller learns of success or of no answer. After a wait a guard is tested before members are
 * touched, since the widget may be gone by then.
 */
#include "account/ui/account_security_panel.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/time.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/text_label.h"
#include "session/session_store.h"
#include "session/ui/account_security_enrolment.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The least width of the scrolled part, not of the dialog: with the 24 pixel margins on both sides
// the dialog is at least 420 + 48 = 468 wide.
constexpr int kDialogWidth = 420;

// Text for a label from a JSON field of whatever type. A missing or null field gives an empty
// string, a string comes without its quotes, and a number such as 8 becomes "8".
QString shownValue(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    if (!v || v->is_null())
        return QString();
    if (v->is_string())
        return json::str(v->get_string());
    return json::toQString(*v);
}

QPushButton *actionButton(const QString &text, ButtonKind kind, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a QDialog push buttons are auto-default, so Enter in a field would also click one of
    // them. Enter is wired to submit() through returnPressed instead.
    b->setAutoDefault(false);
    setButtonKind(b, kind);
    return b;
}

} // namespace

// ---- verification dialog ----

SecurityVerificationDialog::SecurityVerificationDialog(Args args, QWidget *parent)
    : QDialog(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("securityVerificationDialog"));
    setWindowTitle(m_args.title);
    setModal(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 20);
    root->setSpacing(16);
    root->addWidget(textLabel(m_args.title, TextRole::paneTitle, Token::ink, this, QStringLiteral("verifyTitle"),
                              LabelKind::heading));

    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(textLabel(m_args.message, TextRole::body, Token::inkMuted, body, QStringLiteral("verifyMessage")));
    m_password = new SecretField(QStringLiteral("verifyPasswordField"), QStringLiteral("Current password"),
                                 SecretField::Kind::password, body);
    col->addWidget(m_password);
    // Without a required code m_code stays null, and later uses test for that. onSubmit then
    // receives an empty code.
    if (m_args.requireCode) {
        m_code = new SecretField(QStringLiteral("verifyCodeField"), QStringLiteral("Authenticator code"),
                                 SecretField::Kind::authenticatorCode, body);
        col->addWidget(m_code);
        col->addWidget(textLabel(QStringLiteral("Use a fresh code. If you just used one, wait for the next code in "
                                                "your authenticator."),
                                 TextRole::preview, Token::inkMuted, body));
        // Without the toggle there is no way to switch to recovery codes, so an action that
        // accepts authenticator codes alone sets authenticatorOnly.
        if (!m_args.authenticatorOnly) {
            m_toggle = actionButton(QString(), ButtonKind::text, QStringLiteral("verifyCodeToggle"), body);
            connect(m_toggle, &QPushButton::clicked, this, [this] {
                // The mode must not change under a submit in progress, which has already sent the
                // code as one kind or the other.
                if (m_busy)
                    return;
                m_useRecovery = !m_useRecovery;
                // A half-typed authenticator code means nothing as a recovery code, and the old
                // problem text would refer to the other kind.
                m_code->clear();
                m_code->clearProblem();
                refresh();
                m_code->edit()->setFocus();
            });
            col->addWidget(m_toggle, 0, Qt::AlignLeft);
        }
    }
    m_errorLabel = textLabel({}, TextRole::body, Token::danger, body, QStringLiteral("verifyError"));
    m_errorLabel->hide();
    col->addWidget(m_errorLabel);
    auto *scroll = new QScrollArea(this);
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole dialog.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->setMinimumWidth(kDialogWidth);
    // Tall enough to show the content without scrolling, up to a limit: a hint of 300 gives 340,
    // while 460 would give 500 and is cut to 480, the rest being reached by scrolling.
    scroll->setMinimumHeight(std::min(body->sizeHint().height() + 40, 480));
    root->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = actionButton(QStringLiteral("Cancel"), ButtonKind::text, QStringLiteral("verifyCancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_primary = actionButton(m_args.actionLabel, ButtonKind::filled, QStringLiteral("verifyPrimary"), this);
    connect(m_primary, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    root->addLayout(buttons);

    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    if (m_code)
        connect(m_code->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    // Fills in what depends on state, such as the toggle's text, which was created empty above.
    refresh();
    m_password->edit()->setFocus();
}

SecurityVerificationDialog::~SecurityVerificationDialog() = default;

// Opens the dialog without blocking and waits for it to finish. The answer is empty when the user
// cancels or the dialog is destroyed; a present but empty list means success with nothing to hand
// back. The dialog deletes itself, so the caller owns nothing.
QCoro::Task<std::optional<QStringList>> SecurityVerificationDialog::run(Args args, QWidget *parent)
{
    // The result is held by a shared pointer because both the signal handler and this coroutine
    // use it, and the dialog may be gone when the coroutine resumes.
    auto *dialog = new SecurityVerificationDialog(std::move(args), parent);
    // Taken when it closes: a dialog destroyed with its parent answers nothing and is not touched.
    auto result = std::make_shared<std::optional<QStringList>>();
    // Connected before the wait below: slots run in the order of connection, so the result is
    // stored before the coroutine goes on.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, result] {
        *result = dialog->result();
        dialog->deleteLater(); // the fields and what was typed in them go with it
    });
    dialog->open();
    QCoro::Task<bool> closing = awaitSignal(dialog, &QDialog::finished);
    co_await std::move(closing);
    co_return *result;
}

// Cancel and the Escape key both end up here. While the server is being asked they do nothing,
// because the change may already be happening and its result would be lost.
void SecurityVerificationDialog::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void SecurityVerificationDialog::closeEvent(QCloseEvent *e)
{
    // The window's own close button follows the same rule as reject(): no closing while a submit
    // is under way.
    if (m_busy) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Brings the controls in line with m_busy, m_useRecovery and m_error. It can be called at any
// time, and must be called after one of them changes.
void SecurityVerificationDialog::refresh()
{
    if (m_code) {
        m_code->setLabel(m_useRecovery ? QStringLiteral("Recovery code") : QStringLiteral("Authenticator code"));
        m_code->setKind(m_useRecovery ? SecretField::Kind::recoveryCode : SecretField::Kind::authenticatorCode);
        m_code->setReadOnly(m_busy);
    }
    if (m_toggle) {
        m_toggle->setText(m_useRecovery ? QStringLiteral("Use authenticator app")
                                        : QStringLiteral("Use a recovery code"));
        m_toggle->setEnabled(!m_busy);
    }
    m_password->setReadOnly(m_busy);
    m_primary->setText(m_busy ? QStringLiteral("Verifying…") : m_args.actionLabel);
    m_primary->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    const QString error = m_error.value_or(QString());
    // Acts when the text differs or the label's visibility is wrong, so a repeated refresh does
    // not announce the same alert twice. A new attempt clears m_error first, which hides the
    // label, so the same message is announced again if that attempt fails too.
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error)
            announceAlert(m_errorLabel);
    }
}

void SecurityVerificationDialog::submit() { detach(runSubmit()); }

// Checks the fields, runs onSubmit and either closes with its result or stays open with the error,
// leaving what was typed in place for another try.
QCoro::Task<> SecurityVerificationDialog::runSubmit()
{
    // Enter in either field reaches this as well as the button, and disabling the button does not
    // stop Enter.
    if (m_busy)
        co_return;
    bool ok = m_password->check();
    // The code is checked before `ok` is tested: the other way round, a bad password would skip
    // the check and the code's own problem would stay unseen until the next try.
    if (m_code)
        ok = m_code->check() && ok;
    // Focus goes to the first field at fault. If the password shows no problem and there is a code
    // field, the code must be what failed.
    if (!ok) {
        (m_password->problem().isEmpty() && m_code ? m_code : m_password)->edit()->setFocus();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    refresh();
    // The dialog can be destroyed with its parent during the wait. From then on only locals may be
    // used, which is why result and failure are not written to members straight away.
    const Guard alive(this);
    std::exception_ptr failure;
    QStringList result;
    try {
        QCoro::Task<QStringList> submitting = m_args.onSubmit(m_password->text(), m_code ? m_code->text() : QString());
        result = co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_busy = false;
    if (!failure) {
        // Stored before accept(), which emits finished at once; the handler in run() reads the
        // result at that moment.
        m_result = std::move(result);
        accept();
        co_return;
    }
    // The failure's own message is used where there is one, otherwise a general text.
    m_error = failureMessageOf(failure).value_or(AccountSecurityPanel::kFailed);
    // Makes the fields editable again before one gets the focus: the code if it holds text,
    // otherwise the password.
    refresh();
    (m_code && !m_code->text().isEmpty() ? m_code : m_password)->edit()->setFocus();
}

// ---- the panel ----

AccountSecurityPanel::AccountSecurityPanel(RuvoApiPtr api, SessionChanged onSessionChanged,
                                           Reauthenticate onReauthenticate, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_onSessionChanged(std::move(onSessionChanged)),
      m_onReauthenticate(std::move(onReauthenticate)), m_focusHold(this)
{
    setObjectName(QStringLiteral("account-security-panel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("Authenticator app"), TextRole::rowTitle, Token::ink, this), 1);
    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("securityRefresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh security status"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh security status"));
    setButtonKind(m_refresh, ButtonKind::icon);
    connect(m_refresh, &QPushButton::clicked, this, [this] { load(); });
    header->addWidget(m_refresh);
    col->addLayout(header);
    m_progress = progressLine(this, QStringLiteral("securityProgress"));
    col->addWidget(m_progress);
    m_errorLabel = textLabel({}, TextRole::body, Token::danger, this, QStringLiteral("securityError"));
    col->addWidget(m_errorLabel);

    // Holds what depends on the security status, so that it can be hidden as one until a status
    // has arrived.
    m_status = new QWidget(this);
    auto *statusCol = new QVBoxLayout(m_status);
    statusCol->setContentsMargins(0, 0, 0, 0);
    statusCol->setSpacing(8);
    m_statusLine = textLabel({}, TextRole::body, Token::inkMuted, m_status, QStringLiteral("securityStatus"));
    statusCol->addWidget(m_statusLine);
    m_setUp = actionButton(QStringLiteral("Set up authenticator"), ButtonKind::filled, QStringLiteral("securitySetUp"),
                           m_status);
    // First setup and replacement share enroll(); the flag tells them apart.
    connect(m_setUp, &QPushButton::clicked, this, [this] { enroll(false); });
    statusCol->addWidget(m_setUp, 0, Qt::AlignLeft);
    m_unavailable = textLabel(QStringLiteral("Authenticator setup is not available on this server yet."),
                              TextRole::preview, Token::inkMuted, m_status, QStringLiteral("securityUnavailable"));
    statusCol->addWidget(m_unavailable);
    m_recoveryWindow =
        textLabel(QStringLiteral("Signed in with a recovery code. You can replace a lost authenticator "
                                 "now by confirming your password. This recovery window lasts 5 "
                                 "minutes after sign-in."),
                  TextRole::preview, Token::inkMuted, m_status, QStringLiteral("securityRecoveryWindow"));
    statusCol->addWidget(m_recoveryWindow);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_replace = actionButton(QStringLiteral("Replace authenticator"), ButtonKind::outlined,
                             QStringLiteral("securityReplace"), m_status);
    connect(m_replace, &QPushButton::clicked, this, [this] { enroll(true); });
    m_newCodes = actionButton(QStringLiteral("Replace recovery codes"), ButtonKind::outlined,
                              QStringLiteral("securityNewCodes"), m_status);
    connect(m_newCodes, &QPushButton::clicked, this, [this] { replaceRecoveryCodes(); });
    m_turnOff = actionButton(QStringLiteral("Turn off authenticator"), ButtonKind::text,
                             QStringLiteral("securityTurnOff"), m_status);
    connect(m_turnOff, &QPushButton::clicked, this, [this] { turnOff(); });
    actions->addWidget(m_replace);
    actions->addWidget(m_newCodes);
    actions->addWidget(m_turnOff);
    actions->addStretch(1);
    statusCol->addLayout(actions);
    col->addWidget(m_status);

    col->addWidget(new SettingsDivider(this));
    col->addWidget(textLabel(QStringLiteral("Signed-in devices"), TextRole::rowTitle, Token::ink, this));
    col->addWidget(textLabel(QStringLiteral("Check the devices you recognize. Activity times are approximate; device "
                                            "names describe the client, not a verified device identity."),
                             TextRole::preview, Token::inkMuted, this));
    // Left empty here: present() fills it with one row per session and dividers between them.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    col->addLayout(m_rows);
    m_signOutOthers = actionButton(QStringLiteral("Sign out other devices"), ButtonKind::outlined,
                                   QStringLiteral("securitySignOutOthers"), this);
    connect(m_signOutOthers, &QPushButton::clicked, this, [this] { signOutOthers(); });
    col->addWidget(m_signOutOthers, 0, Qt::AlignLeft);

    // Must stay last. The load calls present() before its first wait, so that already runs inside
    // the constructor and touches the widgets made above.
    load();
}

AccountSecurityPanel::~AccountSecurityPanel()
{
    // Dialogs still open close with the panel; work waiting on them must not come back here.
    m_life.invalidate();
    // Loads have a guard source of their own, so both must be invalidated for waiting work to
    // stop.
    m_loads.invalidate();
}

// Switches the panel to another connection. The same pointer again changes nothing and does not
// cause a load.
void AccountSecurityPanel::setApi(RuvoApiPtr api)
{
    if (api == m_api)
        return;
    m_api = std::move(api);
    // The old answers are dropped first, so the load below hides the status and empties the device
    // list at once instead of showing them under the new connection.
    m_security.reset();
    m_sessions.clear();
    load();
}

// Gives false as long as no status has arrived, so callers need not test m_security themselves.
bool AccountSecurityPanel::flagged(const char *key) const { return m_security && json::flag(*m_security, key); }

// Formats a server time in the local time zone: 22:30 UTC reads 00:30 of the next day on a machine
// two hours ahead. A missing or unreadable time gives "unavailable".
QString AccountSecurityPanel::sessionDate(const std::optional<QString> &iso)
{
    const std::optional<Timestamp> t = iso ? parseIso8601(*iso) : std::nullopt;
    if (!t)
        return QStringLiteral("unavailable");
    return t->toLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The colours are drawn into the icon, so it does not follow the theme by itself and has to be
// made again.
void AccountSecurityPanel::paintRefresh()
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    m_refresh->setIcon(paintedIcon(refreshIconPaint(), t.inkMuted, t.inkFaint));
}

bool AccountSecurityPanel::event(QEvent *e)
{
    // Painted when the panel shows a state; a theme that arrives later (the panel placed in its
    // page, a change of theme) paints it again.
    if (isThemeChange(e) && m_refresh)
        paintRefresh();
    // The event is only observed above; QWidget still has to handle it.
    return QWidget::event(e);
}

// Shows the current state in the widgets, and is called after a change of m_loading, m_busy,
// m_error, m_security or m_sessions. Since it rebuilds the device rows as well, a pointer to a row
// or its button does not survive a call.
void AccountSecurityPanel::present()
{
    const bool idle = !m_loading && !m_busy;
    // A control pressed from the keyboard is disabled while its work runs, and the focus would
    // move on to the window's first stop, to come back there when a dialog closes: the panel
    // holds it meanwhile and gives it back to that control (or its row's successor).
    if (!idle) {
        // Noted before the button is disabled and deleted below. Later calls during the same work
        // find the focus elsewhere and leave the index as it was, until the idle call uses it.
        if (QWidget *focus = window()->focusWidget(); focus && m_rowButtons.contains(focus))
            m_refocusRow = int(m_rowButtons.indexOf(focus));
        m_focusHold.hold();
    }
    paintRefresh();
    m_refresh->setEnabled(idle);
    m_progress->setVisible(m_loading);
    const QString error = m_error.value_or(QString());
    // Updates on a real change alone, because present() runs several times in one action and would
    // otherwise announce the same error each time.
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error)
            announceAlert(m_errorLabel);
    }
    // A failed load keeps the previous status, so after a first success this part stays visible
    // beside the error.
    m_status->setVisible(m_security.has_value());
    m_signOutOthers->setVisible(m_security.has_value());
    m_signOutOthers->setEnabled(idle);
    if (m_security) {
        const bool on = flagged("mfa_enabled");
        const bool available = flagged("mfa_available");
        // With 8 codes remaining this reads "Enabled · 8 recovery codes left".
        m_statusLine->setText(on ? QStringLiteral("Enabled · ") + shownValue(*m_security, "recovery_codes_remaining")
                                       + QStringLiteral(" recovery codes left")
                                 : QStringLiteral("Add a second sign-in check with an authenticator app."));
        m_setUp->setVisible(!on);
        // Where the server does not offer setup the button stays visible but disabled, and the
        // line below it says why.
        m_setUp->setEnabled(idle && available);
        m_unavailable->setVisible(!on && !available);
        m_recoveryWindow->setVisible(on && flagged("recovery_enrollment_available"));
        m_replace->setVisible(on);
        m_newCodes->setVisible(on);
        // Turning off is not offered where the status says the authenticator is required.
        m_turnOff->setVisible(on && !flagged("mfa_required"));
        for (QPushButton *b : {m_replace, m_newCodes, m_turnOff})
            b->setEnabled(idle);
    }

    // The rows are few; they are made again with each answer.
    QWidget *focused = focusedInside(this);
    // Asked before the rows are deleted, while the pointer to the focused button is still valid.
    const bool rowHadFocus = focused && m_rowButtons.contains(focused);
    // takeAt() passes the item to the caller but does not delete the widget in it, so both are
    // deleted here. The row's labels and button go with the row.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rowButtons.clear();
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        const json::Object &s = m_sessions[i];
        if (i > 0)
            m_rows->addWidget(new SettingsDivider(this));
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("securitySession"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        line->addWidget(new RuvoIcon(RuvoGlyph::server, 20, Token::inkMuted, row), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        QString title = shownValue(s, "device_name");
        if (json::flag(s, "current"))
            title += QStringLiteral(" · This device");
        text->addWidget(textLabel(title, TextRole::rowTitleSeen, Token::ink, row, QStringLiteral("sessionTitle")));
        text->addWidget(textLabel(QStringLiteral("Last active ") + sessionDate(json::textIf(s, "last_seen_at")),
                                  TextRole::meta, Token::inkMuted, row, QStringLiteral("sessionLastActive")));
        text->addWidget(textLabel(QStringLiteral("Signed in ") + sessionDate(json::textIf(s, "created_at")),
                                  TextRole::meta, Token::inkMuted, row));
        text->addWidget(textLabel(QStringLiteral("Expires ") + sessionDate(json::textIf(s, "expires_at")),
                                  TextRole::meta, Token::inkMuted, row));
        line->addLayout(text, 1);
        auto *out =
            actionButton(QStringLiteral("Sign out device"), ButtonKind::text, QStringLiteral("sessionSignOut"), row);
        out->setEnabled(idle);
        // The session is captured by value, since m_sessions may be replaced while the row is on
        // screen.
        connect(out, &QPushButton::clicked, this, [this, s] { signOutDevice(s); });
        line->addWidget(out, 0, Qt::AlignVCenter);
        // One button per session in the same order, so an index into this list is also the
        // session's row. m_refocusRow depends on that.
        m_rowButtons << out;
        m_rows->addWidget(row);
    }
    // Deleting the focused button lost the focus. While work runs the new buttons are disabled and
    // refuse it, so this takes effect when idle, and the release below may still choose a closer
    // row.
    if (rowHadFocus && !m_rowButtons.isEmpty())
        m_rowButtons.first()->setFocus(Qt::OtherFocusReason);
    // If the last of three rows (index 2) was signed out, two remain and min(2, 1) = 1 picks the
    // new last row. With no rows left the index is -1, for which value() gives null.
    if (idle) {
        // A device row's button is made again with the rows: the one now in its place.
        m_focusHold.release(m_refocusRow >= 0 ? m_rowButtons.value(std::min(m_refocusRow, int(m_rowButtons.size()) - 1))
                                              : nullptr);
        m_refocusRow = -1;
    }
}

// Stores the message without showing it; the caller has to call present() afterwards.
void AccountSecurityPanel::fail(std::exception_ptr error)
{
    m_error = failureMessageOf(error).value_or(AccountSecurityPanel::kFailed);
}

// Sorts out an error raised after the server accepted a change. True means it was a session that
// could not be kept, and the reload and message are dealt with here; false leaves the error to the
// caller, who passes it to fail().
bool AccountSecurityPanel::changedButNotKept(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SessionNotKeptError &e) {
        // The change stands on the server: its result shows, and then what the device could not do.
        load();
        // Set after load(), which clears m_error before its first wait. A load that succeeds does
        // not touch m_error again, so the message stays next to the fresh status.
        m_error = e.message();
        return true;
    } catch (...) {
    }
    return false;
}

void AccountSecurityPanel::load() { detach(runLoad()); }

QCoro::Task<> AccountSecurityPanel::runLoad()
{
    // Each load takes over from the one before. An older load that answers late finds its guard
    // false and returns, leaving m_loading to the newer one.
    const Guard guard = m_loads.next(this);
    m_loading = true;
    m_error.reset();
    present();
    // A copy, so the connection outlives the waits even if setApi() replaces m_api meanwhile.
    const RuvoApiPtr api = m_api;
    std::exception_ptr failure;
    json::Object security;
    QList<json::Object> sessions;
    try {
        // QCoro tasks start when called, so both requests are under way before the first wait and
        // run side by side.
        QCoro::Task<json::Object> status = api->securityStatus();
        QCoro::Task<QList<json::Object>> list = api->sessions();
        security = co_await std::move(status);
        sessions = co_await std::move(list);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Status and sessions are replaced together or not at all: if either request fails, the
    // previous pair stays on screen with the error.
    if (failure) {
        fail(failure);
    } else {
        m_security = std::move(security);
        m_sessions = std::move(sessions);
    }
    m_loading = false;
    present();
}

// After a change that rotated the session: the shell takes the new session, then the panel loads.
QCoro::Task<> AccountSecurityPanel::runChanged(Guard alive)
{
    // If the callback throws, the load is skipped and the error goes to the caller, which passes
    // it to changedButNotKept().
    if (m_onSessionChanged) {
        QCoro::Task<> changed = m_onSessionChanged();
        co_await std::move(changed);
    }
    if (!alive)
        co_return;
    // Started but not waited for. The caller clears m_busy soon after, and m_loading keeps the
    // controls disabled until the answer is in.
    load();
}

void AccountSecurityPanel::signOutOthers()
{
    // The coroutine does not repeat this test, so it should be started through here; otherwise two
    // actions could share m_busy and the first to end would clear it for both.
    if (!m_busy && !m_loading)
        detach(runSignOutOthers());
}

QCoro::Task<> AccountSecurityPanel::runSignOutOthers()
{
    const Guard alive = m_life.current(this);
    // The callback below captures this copy instead of the panel, so it does not reach into m_api.
    const RuvoApiPtr api = m_api;
    SecurityVerificationDialog::Args args{
        .title = QStringLiteral("Sign out other devices"),
        .message = QStringLiteral("All existing sessions will be revoked. This device receives a fresh session."),
        .actionLabel = QStringLiteral("Sign out other devices"),
        .requireCode = flagged("mfa_enabled"),
        .authenticatorOnly = false,
        .onSubmit = [api](QString password, QString code) -> QCoro::Task<QStringList> {
            // The body always carries "code", empty when none was asked for.
            QCoro::Task<> revoking = api->revokeSessions(std::move(password), std::move(code));
            // A failure here is shown by the dialog, which stays open. The empty list returned on
            // success still counts as an answer, unlike a cancel.
            co_await std::move(revoking);
            co_return QStringList();
        }};
    QCoro::Task<std::optional<QStringList>> asking = SecurityVerificationDialog::run(std::move(args), this);
    const std::optional<QStringList> done = co_await std::move(asking);
    if (!done || !alive)
        co_return;
    // The sessions are already revoked at this point; what remains is for this device to take its
    // new session. The modal dialog kept other clicks away until now.
    m_busy = true;
    present();
    try {
        QCoro::Task<> changed = runChanged(alive);
        co_await std::move(changed);
    } catch (...) {
        if (alive && !changedButNotKept(std::current_exception()))
            fail(std::current_exception());
    }
    if (!alive)
        co_return;
    m_busy = false;
    present();
}

void AccountSecurityPanel::signOutDevice(const json::Object &session)
{
    if (!m_busy && !m_loading)
        detach(runSignOutDevice(session));
}

// Takes the session by value: the caller's reference points into the click handler of a row
// button, and present() deletes that button while this coroutine is still running.
QCoro::Task<> AccountSecurityPanel::runSignOutDevice(json::Object session)
{
    const Guard alive = m_life.current(this);
    const bool current = json::flag(session, "current");
    auto *ask = new DialogPanel(current ? QStringLiteral("Sign out this device?")
                                        : QStringLiteral("Sign out this device remotely?"));
    ask->setObjectName(QStringLiteral("securitySignOutAsk"));
    ask->setText(current
                     ? QStringLiteral("You will need to sign in again. Your local drafts stay saved for this account.")
                     : shownValue(session, "device_name")
                           + QStringLiteral(" will lose access to Ruvo until its next sign-in. Previously "
                                            "downloaded files cannot be recalled."));
    ask->addAction(QStringLiteral("Cancel"), false);
    ask->addAction(QStringLiteral("Sign out device"), true, ActionLook::danger);
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, ask));
    const std::optional<bool> yes = co_await std::move(asking);
    // Closing without a choice gives no value and Cancel gives false; both leave the panel as it
    // was.
    if (!yes || !*yes || !alive)
        co_return;
    // Marked busy only after the question. present() deletes the row whose button was clicked,
    // which must not happen while that click is still being delivered.
    m_busy = true;
    m_error.reset();
    present();
    const RuvoApiPtr api = m_api;
    try {
        QCoro::Task<bool> revoking = api->revokeDeviceSession(shownValue(session, "id"));
        // The answer to the call, not the `current` flag read earlier, decides whether this device
        // must sign in again or the list is just loaded anew.
        const bool signedOut = co_await std::move(revoking);
        if (!alive)
            co_return;
        if (signedOut) {
            // This device's own session ended: nothing here can load any more.
            if (m_onReauthenticate) {
                QCoro::Task<> reauth = m_onReauthenticate();
                co_await std::move(reauth);
            }
        } else {
            load();
        }
    } catch (...) {
        if (alive)
            fail(std::current_exception());
    }
    if (!alive)
        co_return;
    m_busy = false;
    present();
}

void AccountSecurityPanel::turnOff()
{
    if (!m_busy && !m_loading)
        detach(runTurnOff());
}

QCoro::Task<> AccountSecurityPanel::runTurnOff()
{
    const Guard alive = m_life.current(this);
    // Busy from before the dialog opens until the end, so each way out with the panel alive must
    // clear it again.
    m_busy = true;
    present();
    const RuvoApiPtr api = m_api;
    SecurityVerificationDialog::Args args{
        .title = QStringLiteral("Turn off authenticator?"),
        .message =
            QStringLiteral("Your password will become the only sign-in check. Other devices will be signed out."),
        .actionLabel = QStringLiteral("Turn off authenticator"),
        .requireCode = true,
        .authenticatorOnly = false,
        .onSubmit = [api](QString password, QString code) -> QCoro::Task<QStringList> {
            QCoro::Task<> disabling = api->disableMfa(std::move(password), std::move(code));
            co_await std::move(disabling);
            co_return QStringList();
        }};
    QCoro::Task<std::optional<QStringList>> asking = SecurityVerificationDialog::run(std::move(args), this);
    const std::optional<QStringList> done = co_await std::move(asking);
    // Unlike in runSignOutOthers(), a cancel does not return here: m_busy is already set and has
    // to be cleared below.
    if (!alive)
        co_return;
    if (done) {
        try {
            // The authenticator is already off by now. An error from here on concerns this
            // device's new session, not the change itself.
            QCoro::Task<> changed = runChanged(alive);
            co_await std::move(changed);
        } catch (...) {
            if (alive && !changedButNotKept(std::current_exception()))
                fail(std::current_exception());
        }
        if (!alive)
            co_return;
    }
    m_busy = false;
    present();
}

void AccountSecurityPanel::replaceRecoveryCodes()
{
    if (!m_busy && !m_loading)
        detach(runReplaceCodes());
}

QCoro::Task<> AccountSecurityPanel::runReplaceCodes()
{
    const Guard alive = m_life.current(this);
    m_busy = true;
    present();
    const RuvoApiPtr api = m_api;
    SecurityVerificationDialog::Args args{
        .title = QStringLiteral("Replace recovery codes"),
        .message = QStringLiteral("Your old recovery codes will stop working. Save the new set before closing it."),
        .actionLabel = QStringLiteral("Create new codes"),
        .requireCode = true,
        .authenticatorOnly = true,
        .onSubmit = [api](QString password, QString code) -> QCoro::Task<QStringList> {
            QCoro::Task<QStringList> creating = api->regenerateRecoveryCodes(std::move(password), std::move(code));
            // The new codes travel as the dialog's result and arrive below as `codes`.
            co_return co_await std::move(creating);
        }};
    QCoro::Task<std::optional<QStringList>> asking = SecurityVerificationDialog::run(std::move(args), this);
    const std::optional<QStringList> codes = co_await std::move(asking);
    if (!alive)
        co_return;
    if (codes) {
        // Waits until the codes have been shown before loading, so the status then read carries
        // the new count.
        QCoro::Task<> showing = showRecoveryCodes(this, *codes);
        co_await std::move(showing);
        if (!alive)
            co_return;
        load();
    }
    m_busy = false;
    present();
}

void AccountSecurityPanel::enroll(bool replace)
{
    if (!m_busy && !m_loading)
        detach(runEnroll(replace));
}

QCoro::Task<> AccountSecurityPanel::runEnroll(bool replace)
{
    const Guard alive = m_life.current(this);
    m_busy = true;
    present();
    // Whether the recovery window is open is read from the last loaded status, before the dialog
    // starts.
    QCoro::Task<std::optional<QStringList>> enrolling =
        MfaEnrollmentDialog::run(m_api, replace, flagged("recovery_enrollment_available"), this);
    const std::optional<QStringList> codes = co_await std::move(enrolling);
    if (!alive)
        co_return;
    if (codes) {
        // The error is put aside because C++ allows no co_await inside a catch block, and showing
        // the codes needs one.
        std::exception_ptr failure;
        try {
            if (m_onSessionChanged) {
                QCoro::Task<> changed = m_onSessionChanged();
                co_await std::move(changed);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        // The codes come first whatever happened: they are shown this once only.
        QCoro::Task<> showing = showRecoveryCodes(this, *codes);
        co_await std::move(showing);
        if (!alive)
            co_return;
        // Three outcomes: success loads, a session that could not be kept loads and leaves its
        // message, and other errors are shown over the previous status without a load.
        if (!failure)
            load();
        else if (!changedButNotKept(failure))
            fail(failure);
    }
    // Reached after a cancel as well, so the controls come back whether or not anything was
    // enrolled.
    m_busy = false;
    present();
}

} // namespace ruvo
