#include "shell/ui/home_shell.h"

#include "base/async.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "session/appearance.h"
#include "shell/shell_controller.h"
#include "shell/shell_geometry.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ruvo {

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

    // The sidebar beside the placeholder content.
    auto *ready = new QLabel;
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
    m_ready = new QWidget(this);
    auto *frame = new QHBoxLayout(m_ready);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    m_sidebar = new WorkspaceSidebar(m_ready);
    frame->addWidget(m_sidebar);
    frame->addWidget(ready, 1);
    m_stack->addWidget(m_ready);

    followLayout();
    m_stateListener = m_state->listen(this, [this] { present(); });
    qApp->installEventFilter(this);
    m_state->start();
    present();
}

HomeShell::~HomeShell()
{
    qApp->removeEventFilter(this);
    m_stateListener.reset();
    m_snapshotListener.reset();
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
    presentSidebar();
}

void HomeShell::presentSidebar()
{
    ShellController *shell = m_state->shell();
    if (!shell || !m_state->isMounted())
        return;
    if (!m_snapshotListener.isActive() && m_state->snapshot())
        m_snapshotListener = m_state->snapshot()->listen(this, [this] { presentSidebar(); });
    const ShellGeometry geometry = ShellGeometry::of(QSizeF(size()), shell->rightPaneOpen(), shell->trayFolded());
    WorkspaceSidebarArgs args;
    args.api = m_state->api().get();
    args.channels = m_state->channels();
    args.selectedConversationId = shell->selectedConversationId();
    args.onlineUserIds = m_state->online();
    args.loading = m_state->loading();
    args.loadError = m_state->loadError();
    args.onRefresh = [this] { detach(m_state->refresh()); };
    args.onOpenSaved = [shell] { shell->openPane(ShellPane::saved); };
    args.onOpenPeople = [shell] { shell->openPane(ShellPane::people); };
    args.onOpenInbox = [shell] { shell->openPane(ShellPane::inbox); };
    args.onOpenConversation = [shell](const Channel &channel) { shell->openConversation(channel.id()); };
    args.selectedPane = shell->selectedPane();
    if (shell->historyIndex() > 0)
        args.onBack = [shell] { shell->back(); };
    if (shell->historyIndex() + 1 < shell->history().size())
        args.onForward = [shell] { shell->forward(); };
    if (m_state->snapshot())
        args.calls = m_state->snapshot()->callStates();
    args.outbox = m_state->outbox();
    if (m_state->quietHoursReady())
        args.quietHours = m_state->quietHours();
    args.width = int(geometry.sidebarWidth > 0 ? geometry.sidebarWidth : 240);
    args.onVisibleOrder = [shell](const QStringList &ids) { shell->setVisibleOrder(ids); };
    args.inboxSignal = m_state->isClearDesk() ? m_state->inboxSignal() : InboxSignal::off;
    if (m_state->meetings() && m_state->meetings()->enabled())
        args.onOpenCalendar = [shell] { shell->openPane(ShellPane::calendar); };
    args.clock = m_context.services.clock;
    m_sidebar->setArgs(std::move(args));
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    presentSidebar();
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
