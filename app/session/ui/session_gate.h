#pragma once
// What the user sees first and where a sign-in leads. SessionGate restores the saved session at
// start (the saved server, its token, GET /api/me) and shows the signed-in home, the sign-in page
// or a reconnect card. LoginPage is the sign-in route every part of the application shows after
// a sign-out; it saves the session before it replaces itself with the signed-in home.
//
// The signed-in home itself comes from the gate's creator as a factory; signedInHome() puts the
// required-authenticator page in its place while the server demands an authenticator.

#include "session/auth_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ruvo {

class WorkspaceAuthPage;

// Makes the signed-in home for a client; `parent` is the route that will hold it.
using SignedInHomeFactory = std::function<QWidget *(RuvoApiPtr api, bool newlyJoined, QWidget *parent)>;

// The screen for a signed-in client: the required-authenticator page while the user must enrol
// an authenticator, otherwise the home the factory makes.
QWidget *signedInHome(RuvoApiPtr api, bool newlyJoined, const SignedInHomeFactory &home, QWidget *parent);

// Puts a new screen in place of the route that holds `from` (the nearest RuvoChrome). The old
// screen is deleted later, so this is safe from inside it. False when `from` is in no route.
bool replaceRoute(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make);
// Replaces every route of the root view that holds `from` with one new route.
bool replaceAllRoutes(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make);

// The reconnect card: a message, "Try again" and "Use another account".
class SessionReconnectView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Let’s reconnect");
    static inline const QString kExplanation =
        QStringLiteral("Reconnect once to verify your account. Messages already in your outbox stay on this device "
                       "and resume after sign-in.");

    SessionReconnectView(QString message, std::function<void()> onRetry, std::function<void()> onUseAnother,
                         QWidget *parent = nullptr);
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_message;
};

class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(std::optional<QString> notice, SignedInHomeFactory home, QWidget *parent = nullptr);

    const std::optional<QString> &notice() const { return m_notice; }
    WorkspaceAuthPage *authPage() const { return m_auth; }

private:
    static QCoro::Task<> completeSignIn(QPointer<LoginPage> page, SignedInHomeFactory home, RuvoApiPtr api,
                                        bool newlyJoined);

    std::optional<QString> m_notice;
    WorkspaceAuthPage *m_auth = nullptr;
};

class SessionGate : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRestoreFailed =
        QStringLiteral("Could not restore your session. Try again, or sign in to another account.");

    enum class View { loading, signedIn, signedOut, reconnect };

    explicit SessionGate(SignedInHomeFactory home, QWidget *parent = nullptr);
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
    QCoro::Task<> runRestore(quint64 generation);
    QCoro::Task<> runUseAnotherAccount();
    void present();

    SignedInHomeFactory m_home;
    RuvoApiPtr m_client;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QPointer<QWidget> m_current;
    std::optional<View> m_shown;
};

} // namespace ruvo
