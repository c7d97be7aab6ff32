/*
 * Keeps at most one conversation page pushed over the phone shell, following the navigation model.
 * push() swaps the page, reconcile() adds one when the model shows a conversation and none stands,
 * and leftPhone() takes it away. m_route also tells who ended a route: code here that removes one
 * clears the pointer first, so the finished handler updates the model only for a page that closed
 * in another way. The page itself works out its scaffold's arguments from the shell state again on
 * each change it listens to.
 */
#include "shell/ui/phone_route.h"

#include "base/async.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "shell/home_shell_state.h"
#include "shell/shell_controller.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_shell.h"
#include "workspace/workspace_snapshot.h"

#include <QVBoxLayout>

namespace ruvo {

PhoneRoute::PhoneRoute(Context context, QObject *parent) : QObject(parent), m_context(std::move(context)) {}

ChatScaffold *PhoneRoute::scaffold() const
{
    if (!m_route)
        return nullptr;
    // The page is searched for because the banner may have wrapped it, so it need not be the
    // route's top widget.
    auto *page = m_route->findChild<PhoneConversationPage *>();
    return page ? page->scaffold() : nullptr;
}

void PhoneRoute::push(const Channel &channel, std::shared_ptr<const Message> anchor,
                      std::optional<InboxItemTarget> item, std::shared_ptr<const WorkspaceWorkSearchResult> work)
{
    Navigator *nav = Navigator::of(m_context.shell);
    if (!nav)
        return;
    HomeShellState *state = m_context.state;
    // The one pushed before leaves without sending the model back to the list.
    QPointer<Route> old = m_route;
    // Must come before remove(): the old route's finished handler then no longer finds itself in
    // m_route and returns, instead of calling showList() while the next conversation opens.
    m_route = nullptr;
    if (old && nav->contains(old))
        nav->remove(old);
    // Taken into locals so that the builder below captures values and not this object. channel is
    // a reference here, but the capture copies it as well.
    const Services services = m_context.services;
    const ComposerFactory composer = m_context.composer ? m_context.composer() : conversationComposer;
    const auto banner = m_context.banner;
    const std::optional<ConversationMeetings> meetings = m_context.meetings ? m_context.meetings() : std::nullopt;
    Route *route = nav->push([=](QWidget *parent) -> QWidget * {
        auto *page = new PhoneConversationPage(state, services, channel, anchor, item, work, composer, meetings);
        QWidget *shown = banner ? banner(page) : page;
        shown->setParent(parent);
        // The conversation opens ready to write in, not on its first control (a meeting strip).
        if (Route *opening = Route::of(parent); opening && page->scaffold()->composer())
            opening->setInitialFocus(page->scaffold()->composer());
        return shown;
    });
    m_route = route;
    if (!route)
        return;
    route->setObjectName(QStringLiteral("phone-conversation-route"));
    if (m_context.listenForShellKeys)
        m_context.listenForShellKeys(route);
    connect(route, &Route::finished, this, [this, route, state] {
        if (m_route != route)
            return; // replaced, or removed at a breakpoint
        m_route = nullptr;
        if (!state->isMounted())
            return;
        state->shell()->showList();
        if (!state->isLeaving())
            detach(state->refresh(true));
    });
}

void PhoneRoute::reconcile()
{
    HomeShellState *state = m_context.state;
    if (!state->isLive() || !state->isClearDesk())
        return;
    if (!m_context.phoneNow || !m_context.phoneNow())
        return;
    // A standing page is left alone even when the model names another conversation; replacing it
    // is the work of push().
    if (m_route)
        return;
    ShellController *shell = state->shell();
    if (!shell->current().isConversation() || !shell->conversationShown())
        return;
    Navigator *nav = Navigator::of(m_context.shell);
    Route *own = Route::of(m_context.shell);
    // With another route on top, such as a dialog, a push would cover it, so nothing happens until
    // the shell is on top.
    if (!nav || !own || nav->top() != own)
        return;
    const std::optional<Channel> channel = state->channelById(shell->conversationId());
    if (!channel)
        return;
    push(*channel, shell->anchor(), shell->item(), shell->work());
}

void PhoneRoute::reconcileLater()
{
    if (m_route)
        return;
    // reconcile() tests everything again when the frame comes, since a route may have been pushed
    // or the layout changed in between.
    afterNextFrame(this, [this] { reconcile(); });
}

void PhoneRoute::leftPhone()
{
    QPointer<Route> route = m_route;
    // Cleared before the removal for the same reason as in push(), so the model keeps its
    // conversation open.
    m_route = nullptr;
    if (!route)
        return;
    if (Navigator *nav = route->navigator(); nav && nav->contains(route))
        nav->remove(route);
}

// ---- the page ----

PhoneConversationPage::PhoneConversationPage(HomeShellState *state, const Services &services, Channel channel,
                                             std::shared_ptr<const Message> anchor, std::optional<InboxItemTarget> item,
                                             std::shared_ptr<const WorkspaceWorkSearchResult> work,
                                             ComposerFactory composer, std::optional<ConversationMeetings> meetings,
                                             QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services), m_channel(std::move(channel)), m_anchor(std::move(anchor)),
      m_item(std::move(item)), m_work(std::move(work)), m_clearDesk(state->isClearDesk())
{
    setObjectName(QStringLiteral("phone-conversation-page"));
    // Read once, so the back label keeps naming the tab that was current when the page opened.
    if (m_clearDesk)
        m_backLabel = phoneTabLabel(state->shell()->phoneTab());
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    ChatScaffold::Hooks hooks =
        ConversationHost::hooksFor(state, services, m_channel, std::move(composer), std::move(meetings), m_work);
    hooks.onRightPane = nullptr;
    hooks.onOpenInboxItem = nullptr;
    hooks.canOpenChannel = nullptr;
    hooks.onBack = nullptr; // the route pops
    // args() reads the members set above, the back label among them, so they have to be ready
    // before this call.
    m_scaffold = new ChatScaffold(args(), std::move(hooks), this);
    l->addWidget(m_scaffold);
    if (WorkspaceSnapshot *snapshot = state->snapshot())
        m_snapshot = connect(snapshot, &ChangeNotifier::changed, this, [this] { rebuild(); });
    if (m_clearDesk && m_item && state->needsYou())
        m_needsYou = connect(state->needsYou().get(), &ChangeNotifier::changed, this, [this] { rebuild(); });
}

ChatScaffold::Args PhoneConversationPage::args() const
{
    ShellController *shell = m_state->shell();
    // The channel given at construction stands in when the state no longer lists it.
    const Channel channel = m_state->channelById(m_channel.id()).value_or(m_channel);
    // The item stays only while the model still holds it and it still passes.
    std::optional<InboxItemTarget> item;
    if (m_item && shell->item() && *shell->item() == *m_item)
        item = ConversationHost::acceptedItem(m_state, channel, m_item);
    ConversationColumn column;
    column.showBack = true;
    column.paneWidth = 370;
    column.rightPaneMode = m_clearDesk ? RightPaneMode::replace : RightPaneMode::automatic;
    column.backLabel = m_backLabel;
    column.phone = m_clearDesk;
    column.readGated = m_clearDesk;
    column.pageRoute = true;
    ChatScaffold::Args args = ConversationHost::argsFor(m_state, m_services, channel, column, item);
    // The message to open at comes only from the anchor this page was built with, whatever
    // argsFor() has put there.
    args.initialMessage.reset();
    if (m_anchor)
        args.initialMessage = *m_anchor;
    return args;
}

void PhoneConversationPage::rebuild()
{
    // Once the state is unmounted the scaffold keeps its last arguments.
    if (m_state->isMounted())
        m_scaffold->setArgs(args());
}

} // namespace ruvo
