#pragma once
// What the user sees first and where a sign-in leads. SessionGate restores the saved session at
// start (the saved server, its token, GET /api/me) and shows the signed-in home, the sign-in page
// or a reconnect card. LoginPage is the sign-in route every part of the application shows after
// a sign-out; it saves the session before it replaces itself with the signed-in home.
//
// The signed-in home itself comes from the gate's creator as a factory; signedInHome() puts the
// required-authenticator page in its place while the server demands an authenticator. The
// services and the host's notification channel come from the creator too and are handed on.

#include "base/guard.h"
#include "platform/services.h"
#include "session/auth_rules.h"
#include "session/session_store.h"
#include "session/ui/card_screen.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ruvo {

class NotifyNative;
class WorkspaceAuthPage;

// Makes the signed-in home for a client; `parent` is the route that will hold it.
using SignedInHomeFactory = std::function<QWidget *(RuvoApiPtr api, bool newlyJoined, QWidget *parent)>;

// The screen for a signed-in client: the required-authenticator page while the user must enrol
// an authenticator, otherwise the home the factory makes.
QWidget *signedInHome(const Services &services, NotifyNative *notify, RuvoApiPtr api, bool newlyJoined,
                      const SignedInHomeFactory &home, QWidget *parent);

// Puts a new screen in place of the route that holds `from` (the nearest RuvoChrome). The old
// screen is deleted later, so this is safe from inside it. False when `from` is in no route.
bool replaceRoute(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make);
// Replaces every route of the root view that holds `from` with one new route.
bool replaceAllRoutes(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make);

// Makes the host forget the account whose notifications it shows. Waits at most the channel's
// 15 s limit (a late answer is ignored); a host error changes nothing. Null `notify`: no host.
QCoro::Task<> clearHostPushAccount(NotifyNative *notify, Timers &timers);

// The reconnect card: a message, "Try again" and "Use another account".
class SessionReconnectView : public CardScreen {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 400;
    static constexpr int kMargin = 16;
    static inline const QString kTitle = QStringLiteral("Let’s reconnect");
    static inline const QString kExplanation =
        QStringLiteral("Reconnect once to verify your account. Messages already in your outbox stay on this device "
                       "and resume after sign-in.");

    explicit SessionReconnectView(QString message, QWidget *parent = nullptr);
    QString message() const { return m_message; }

signals:
    void retryRequested();
    void useAnotherAccountRequested();

private:
    QString m_message;
};

class LoginPage : public QWidget {
    Q_OBJECT
public:
    // `notify` may be null (no host to tell).
    LoginPage(const Services &services, NotifyNative *notify, std::optional<QString> notice, SignedInHomeFactory home,
              QWidget *parent = nullptr);

    const std::optional<QString> &notice() const { return m_notice; }
    WorkspaceAuthPage *authPage() const { return m_auth; }

private:
    QCoro::Task<> completeSignIn(RuvoApiPtr api, bool newlyJoined);

    Services m_services;
    QPointer<NotifyNative> m_notify;
    SignedInHomeFactory m_home;
    std::optional<QString> m_notice;
    WorkspaceAuthPage *m_auth = nullptr;
};

class SessionGate : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRestoreFailed =
        QStringLiteral("Could not restore your session. Try again, or sign in to another account.");

    enum class View { loading, signedIn, signedOut, reconnect };

    // `notify` may be null (no host to tell).
    SessionGate(const Services &services, NotifyNative *notify, SignedInHomeFactory home, QWidget *parent = nullptr);
    ~SessionGate() override;

    View view() const;
    RuvoApiPtr client() const { return m_client; }
    std::optional<QString> error() const { return m_error; }
    // What is shown now: the progress screen, the home, the sign-in page or the reconnect card.
    QWidget *current() const { return m_current; }

signals:
    void viewChanged(ruvo::SessionGate::View view);

private:
    void restore();
    QCoro::Task<> runRestore();
    QCoro::Task<> runUseAnotherAccount();
    void present();

    Services m_services;
    QPointer<NotifyNative> m_notify;
    SignedInHomeFactory m_home;
    RuvoApiPtr m_client;
    bool m_loading = true;
    std::optional<QString> m_error;
    // A restore or "Use another account": starting one lapses the one before.
    Generation m_attempts;
    QPointer<QWidget> m_current;
    std::optional<View> m_shown;
};

} // namespace ruvo
