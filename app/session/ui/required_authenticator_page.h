#pragma once
// The page in front of the workspace while the server demands that the signed-in user enrols an
// authenticator app. It offers two ways on: set up the authenticator now (after which the
// signed-in home is chosen again) or sign out.

#include "kit/ui/focus_hold.h"
#include "session/ui/card_screen.h"
#include "session/ui/session_gate.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace ruvo {

class RequiredAuthenticatorPage : public CardScreen {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    static inline const QString kSetupFailed = QStringLiteral("Could not finish setup. Please try again.");
    static inline const QString kSignOutUnconfirmed =
        QStringLiteral("Signed out on this device. Ruvo could not confirm sign-out with the server. Use Signed-in "
                       "devices from another device to revoke this session.");

    // `notify` may be null (no host to tell).
    RequiredAuthenticatorPage(const Services &services, NotifyNative *notify, RuvoApiPtr api, bool newlyJoined,
                              SignedInHomeFactory home, QWidget *parent = nullptr);
    ~RequiredAuthenticatorPage() override;

    RuvoApiPtr api() const { return m_api; }
    bool isNewlyJoined() const { return m_newlyJoined; }
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }

    void setUp();
    void signOut();

signals:
    void stateChanged();

protected:
    bool event(QEvent *e) override;

private:
    QCoro::Task<> runSetUp();
    QCoro::Task<> runSignOut();
    void refresh();

    Services m_services;
    QPointer<NotifyNative> m_notify;
    RuvoApiPtr m_api;
    bool m_newlyJoined;
    SignedInHomeFactory m_home;
    FocusHold m_focusHold; // the card holds the focus while the set-up or the sign-out runs
    bool m_busy = false;
    // The server confirmed the authenticator (its codes shown) but the rotated session could not
    // be saved: setting up again saves it, rather than enrolling anew.
    bool m_savePending = false;
    std::optional<QString> m_error;
    // Expires before the dialogs this page parents are deleted: their end resumes the set-up,
    // which must then leave the half-destroyed page alone.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);

    QLabel *m_errorLabel = nullptr;
    QPushButton *m_setUp = nullptr;
    QPushButton *m_signOut = nullptr;
};

} // namespace ruvo
