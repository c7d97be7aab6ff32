#pragma once
// Sign-in protection: the authenticator's state with set-up, replacement, new recovery codes and
// turning it off, then the account's signed-in devices with signing out one or all others. The
// server decides every rule; the panel sends what the user typed and follows the answers.
// Passwords, codes and recovery codes live in the dialogs' fields only: never logged, never put
// into an error line.

#include "base/guard.h"
#include "base/json.h"
#include "kit/ui/focus_hold.h"
#include "server/api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class SecretField;

// Confirms a security change with the current password and, when asked, a code. onSubmit
// performs the change; the dialog stays open with the error line when it fails.
class SecurityVerificationDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<QStringList>(QString password, QString code)>;
    struct Args {
        QString title;
        QString message;
        QString actionLabel;
        bool requireCode = false;
        bool authenticatorOnly = false;
        Submit onSubmit;
    };

    SecurityVerificationDialog(Args args, QWidget *parent);
    ~SecurityVerificationDialog() override;

    // Opens over parent and waits: the list onSubmit produced, none when cancelled.
    static QCoro::Task<std::optional<QStringList>> run(Args args, QWidget *parent);

    void submit();
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }
    SecretField *passwordField() const { return m_password; }
    SecretField *codeField() const { return m_code; }        // null without a code
    QPushButton *recoveryToggle() const { return m_toggle; } // null when only the authenticator counts
    const std::optional<QStringList> &result() const { return m_result; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QCoro::Task<> runSubmit();
    void refresh();

    Args m_args;
    bool m_busy = false;
    bool m_useRecovery = false;
    std::optional<QString> m_error;
    std::optional<QStringList> m_result;
    SecretField *m_password = nullptr;
    SecretField *m_code = nullptr;
    QPushButton *m_toggle = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
};

class AccountSecurityPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("Could not complete this security change. Please try again.");
    // Run after the server rotated this device's session (the shell saves it and reconnects).
    using SessionChanged = std::function<QCoro::Task<>()>;
    // Run when this device's own session was signed out (the shell shows the sign-in page).
    using Reauthenticate = std::function<QCoro::Task<>()>;

    AccountSecurityPanel(RuvoApiPtr api, SessionChanged onSessionChanged, Reauthenticate onReauthenticate,
                         QWidget *parent = nullptr);
    ~AccountSecurityPanel() override;

    // Another account: security and sessions are cleared and loaded again.
    void setApi(RuvoApiPtr api);

    void load();
    void signOutOthers();
    void signOutDevice(const json::Object &session);
    void turnOff();
    void replaceRecoveryCodes();
    void enroll(bool replace);

    // "YYYY-MM-DD HH:MM" in local time, or "unavailable".
    static QString sessionDate(const std::optional<QString> &iso);

    const std::optional<json::Object> &security() const { return m_security; }
    const QList<json::Object> &sessions() const { return m_sessions; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }

protected:
    bool event(QEvent *e) override;

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runSignOutOthers();
    QCoro::Task<> runSignOutDevice(json::Object session);
    QCoro::Task<> runTurnOff();
    QCoro::Task<> runReplaceCodes();
    QCoro::Task<> runEnroll(bool replace);
    QCoro::Task<> runChanged(Guard alive);
    void fail(std::exception_ptr error);
    // A change the device could not keep the new session of: true when it was one (the panel
    // loads what the change did and says what the device could not do).
    bool changedButNotKept(std::exception_ptr error);
    void present();
    // The refresh glyph in the theme in force.
    void paintRefresh();
    bool flagged(const char *key) const;

    RuvoApiPtr m_api;
    SessionChanged m_onSessionChanged;
    Reauthenticate m_onReauthenticate;
    std::optional<json::Object> m_security;
    QList<json::Object> m_sessions;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_busy = false;
    Generation m_loads;
    Generation m_life; // ends when the panel starts going away

    QPushButton *m_refresh = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusLine = nullptr;
    QPushButton *m_setUp = nullptr;
    QLabel *m_unavailable = nullptr;
    QLabel *m_recoveryWindow = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_newCodes = nullptr;
    QPushButton *m_turnOff = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QPushButton *> m_rowButtons;
    QPushButton *m_signOutOthers = nullptr;
    // The panel holds the focus while work runs; a device row's button is given back by its place.
    FocusHold m_focusHold;
    int m_refocusRow = -1;
};

} // namespace ruvo
