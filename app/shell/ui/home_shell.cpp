#include "shell/ui/home_shell.h"

#include "base/async.h"
#include "calls/ui/incoming_call_dialog.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "session/appearance.h"
#include "shell/shell_alerts.h"
#include "shell/shell_calls.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ruvo {

namespace {

QCoro::Task<> showSetupResult(QPointer<QWidget> host, QString text)
{
    if (!host)
        co_return;
    auto *panel = new DialogPanel(ShellAlerts::kSetupTitle);
    panel->setObjectName(QStringLiteral("notificationSetup"));
    panel->setText(text);
    panel->addAction(ShellAlerts::kSetupDone, true, ActionLook::filled, QStringLiteral("notificationSetupDone"));
    QCoro::Task<std::optional<bool>> showing = routeResult<bool>(openDialog(host, panel));
    co_await std::move(showing);
}

} // namespace

HomeShell::HomeShell(HomeShellContext context, RuvoApiPtr api, bool newlyJoined, SignedInHomeFactory home,
                     QWidget *parent)
    : QWidget(parent), m_context(context), m_home(std::move(home))
{
    setObjectName(QStringLiteral("homeShell"));
    HomeShellState::Hooks hooks;
    // Each hook runs only while the state lives, and the state is this widget's child.
    hooks.askSignOut = [this](QString title, QString text) { return askSignOut(std::move(title), std::move(text)); };
    hooks.showNotice = [this](QString notice) { showNotice(notice); };
    hooks.showSignIn = [this](std::optional<QString> notice) { showSignIn(std::move(notice)); };
    m_state = new HomeShellState(std::move(api), newlyJoined, context, std::move(hooks), this);

    m_stack = new QStackedLayout(this);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("homeShellProgress"));
    auto *centre = new QVBoxLayout(m_progress);
    centre->addWidget(new RuvoBusyRing(32, m_progress), 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    auto *ready = new QLabel(this);
    ready->setObjectName(QStringLiteral("homeShellReady"));
    ready->setAlignment(Qt::AlignCenter);
    ready->setWordWrap(true);
    ready->setTextFormat(Qt::PlainText);
    setTextRole(ready, TextRole::body, Token::ink);
    if (const auto &me = m_state->api()->me()) {
        const QString who = me->displayName().isEmpty() ? me->username()
                                                        : QStringLiteral("%1 (%2)").arg(me->displayName(), me->username());
        ready->setText(QStringLiteral("Signed in as %1 on %2").arg(who, m_state->api()->origin()));
    }
    m_ready = ready;
    m_stack->addWidget(m_ready);

    followLayout();
    m_stateListener = m_state->listen(this, [this] { present(); });
    qApp->installEventFilter(this);
    m_state->start();
    // Incoming calls and activated toasts reach the window's navigator.
    m_state->calls()->setScreen(incomingCallScreen(this, m_state->api().get(), context.services));
    ShellAlerts::Screen alerts;
    alerts.closeOverShell = [this] {
        if (Navigator *nav = Navigator::rootOf(this); nav && !nav->routes().isEmpty())
            nav->popUntil(nav->routes().first());
    };
    alerts.showSetupResult = [this](QString text) { return showSetupResult(this, std::move(text)); };
    m_state->alerts()->setScreen(std::move(alerts));
    present();
}

HomeShell::~HomeShell()
{
    qApp->removeEventFilter(this);
    m_stateListener.reset();
    m_appearanceListener.reset();
    m_state->dispose();
}

void HomeShell::followLayout()
{
    auto *appearance = scopeOf<AppearanceController>(this);
    if (!appearance)
        return;
    const auto apply = [this, appearance] { m_state->setClearDesk(appearance->layout() != RuvoLayout::classic); };
    apply();
    m_appearanceListener = appearance->listen(this, apply);
}

void HomeShell::present()
{
    // Until this window holds the account's drafts, only the progress ring shows.
    m_stack->setCurrentWidget(m_state->draftsReady() ? m_ready : m_progress);
}

void HomeShell::signOut() { detach(m_state->logout()); }

bool HomeShell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_state->isLandingCorrectionArmed()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::NativeGesture:
            m_state->userActed();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<bool> HomeShell::askSignOut(QString title, QString text)
{
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("signOutQuestion"));
    panel->setText(text);
    panel->addAction(HomeShellState::kStaySignedIn, false, ActionLook::text, QStringLiteral("staySignedIn"));
    panel->addAction(HomeShellState::kDiscardAndSignOut, true, ActionLook::filled, QStringLiteral("discardAndSignOut"));
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
    const std::optional<bool> yes = co_await std::move(asking);
    co_return yes.value_or(false);
}

void HomeShell::showNotice(const QString &notice)
{
    if (auto *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(notice);
}

void HomeShell::showSignIn(std::optional<QString> notice)
{
    const auto make = [services = m_context.services, notify = m_context.notify, home = m_home,
                       notice = std::move(notice)](QWidget *parent) -> QWidget * {
        return new LoginPage(services, notify, notice, home, parent);
    };
    replaceAllRoutes(this, make);
}

} // namespace ruvo
