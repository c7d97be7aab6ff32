#pragma once
// Authenticator enrolment and recovery codes. MfaEnrollmentDialog sets up (or replaces) the
// authenticator app in two steps: the password (and, for a replacement, a current code) gets a
// new time-based setup shown as a QR code and a manual key; a fresh code from the new
// authenticator turns protection on and brings the recovery codes. RecoveryCodesDialog shows
// those codes once and closes only after the user confirms they are saved.
//
// The setup key, the otpauth URL and the recovery codes are shown on screen and nowhere else:
// never stored, never logged. Both dialogs open window-modal and are awaited, never exec()'d.

#include "session/auth_rules.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

// A text field of the security dialogs: label, field, and the message of its check.
class SecretField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { password, authenticatorCode, recoveryCode };

    SecretField(const QString &name, const QString &label, Kind kind, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void clear();
    QString label() const;
    void setLabel(const QString &label);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    void setReadOnly(bool readOnly);
    QString problem() const;
    // Empty after trimming: "Enter " + label + "." under the field. Answers whether it passed.
    bool check();
    void clearProblem();

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QLabel *m_problem;
    Kind m_kind;
};

class MfaEnrollmentDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("Could not complete this security change. Please try again.");

    MfaEnrollmentDialog(RuvoApiPtr api, bool replace, bool recoveryEnrollmentAvailable, QWidget *parent);
    ~MfaEnrollmentDialog() override;

    // Opens the dialog over `parent` and waits until it closes: the new recovery codes, or none
    // when the user cancelled.
    static QCoro::Task<std::optional<QStringList>> run(RuvoApiPtr api, bool replace, bool recoveryEnrollmentAvailable,
                                                       QWidget *parent);

    const std::optional<QStringList> &codes() const { return m_codes; }
    bool isBusy() const { return m_busy; }
    bool hasEnrolment() const { return m_enrolment.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    void submit();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    struct Enrolment {
        QString otpauthUrl;
        QString secret;
    };

    QCoro::Task<> runSubmit();
    void refresh();
    void toggleRecoveryCode();
    bool validate();

    RuvoApiPtr m_api;
    bool m_replace;
    bool m_recoveryWindow;
    bool m_useRecoveryCode = false;
    bool m_busy = false;
    std::optional<Enrolment> m_enrolment;
    std::optional<QString> m_error;
    std::optional<QStringList> m_codes;

    SecretField *m_password;
    QWidget *m_replaceStep;
    SecretField *m_current;
    QPushButton *m_codeToggle;
    QLabel *m_recoveryWindowText;
    QWidget *m_setupStep;
    QLabel *m_qr;
    QLabel *m_secret;
    SecretField *m_newCode;
    QLabel *m_errorLabel;
    QPushButton *m_cancel;
    QPushButton *m_primary;
};

class RecoveryCodesDialog : public QDialog {
    Q_OBJECT
public:
    RecoveryCodesDialog(QStringList codes, QWidget *parent);

    bool isConfirmed() const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QStringList m_codes;
    QCheckBox *m_saved;
    QPushButton *m_copy;
    QPushButton *m_done;
};

// Shows the codes once; completes when the user has closed the dialog (or `context` is gone).
QCoro::Task<> showRecoveryCodes(QWidget *context, QStringList codes);

// The QR code of a text in a 200-pixel square with a 16-pixel quiet margin and rounded corners;
// null when the text cannot be encoded.
QPixmap setupQrPixmap(const QString &text, qreal devicePixelRatio = 1.0);

} // namespace ruvo
