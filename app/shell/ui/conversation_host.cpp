/*
 * Keeps at most one conversation screen in a stack above a placeholder. Both present methods check
 * that there is a conversation to show, describe its column and pass it to show, which compares an
 * identity string: the same identity gives the existing screen new args, another one replaces it.
 * Args are therefore refreshed on each build, while hooks are bound only when a screen is made and
 * must read changing values from the state when they run. A wish for composer focus is stored by
 * channel id and taken when that channel is presented.
 */
#include "shell/ui/conversation_host.h"

#include "base/async.h"
#include "search/search_results.h"
#include "session/ui/api_photo_source.h"
#include "shell/home_shell_state.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/ui/shell_conversation_panes.h"
#include "shell/ui/info_pane_sections.h"
#include "shell/ui/frame_placeholders.h"
#include "workspace/workspace_snapshot.h"
#include "work/ui/conversation_info_pane.h"

#include <QApplication>
#include <QStackedLayout>

namespace ruvo {

// Names the pane that the back control leads to. The switch has no default, so a compiler can warn
// when a new pane is added without a label; the empty string covers values outside the enum.
QString conversationPaneLabel(ShellPane pane)
{
    switch (pane) {
    case ShellPane::inbox:
        return QStringLiteral("Inbox");
    case ShellPane::saved:
        return QStringLiteral("Saved");
    case ShellPane::people:
        return QStringLiteral("People");
    case ShellPane::you:
        return QStringLiteral("You");
    case ShellPane::calendar:
        return QStringLiteral("Calendar");
    }
    return {};
}

namespace {

// Tells whether a call is going on in the channel. Only the status "ended" rules a call out; any
// other status counts, and one such call is enough.
bool callIn(const CallStates &calls, const QString &channelId)
{
    for (const auto &[id, call] : calls) {
        Q_UNUSED(id);
        if (json::stringOr(call, "channel_id") == channelId && json::stringOr(call, "status") != QLatin1String("ended"))
            return true;
    }
    return false;
}

} // namespace

// Adding the placeholder to the layout makes it a child of this host, which then owns it, and as
// the first widget it is also the current one.
ConversationHost::ConversationHost(ConversationPlaceholder *placeholder, QWidget *parent)
    : QWidget(parent), m_placeholder(placeholder)
{
    setObjectName(QStringLiteral("conversationHost"));
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_placeholder);
}

// Safe to call repeatedly: without a screen it only brings the placeholder forward again. A
// pending focus wish is left alone, so it can still be met when its channel shows later.
void ConversationHost::clear()
{
    // The deletion is deferred so that a hook of the screen that leads here can still return into
    // it. The pointer is cleared at once because a QPointer stays set until the object is really
    // gone, and show would otherwise update a screen that is about to go.
    if (m_scaffold)
        m_scaffold->deleteLater();
    m_scaffold = nullptr;
    m_identity.clear();
    m_stack->setCurrentWidget(m_placeholder);
}

std::optional<InboxItemTarget> ConversationHost::acceptedItem(HomeShellState *state, const Channel &channel,
                                                              std::optional<InboxItemTarget> item)
{
    // The item is the screen's only when the inbox is on and loaded and it names this channel.
    const std::shared_ptr<NeedsYouStore> &store = state->needsYou();
    // The store pointer may be null, so it is tested before its availability and snapshot are
    // read; keep that order. With channel c1 open, an item that names c2 is dropped and the
    // conversation opens without one.
    const bool accepted = item && state->isClearDesk() && store && store->availability() == NeedsYouAvailability::on
                          && store->snapshot() && !item->rowKey.isEmpty() && item->channelId == channel.id();
    if (!accepted)
        item.reset();
    return item;
}

// Gathers everything a screen follows while it stays open, so show calls it for new and existing
// screens alike. The revision is passed as an address inside the state, which must therefore
// outlive the screen.
ChatScaffold::Args ConversationHost::argsFor(HomeShellState *state, const Services &services, const Channel &channel,
                                             const ConversationColumn &column, std::optional<InboxItemTarget> item)
{
    RuvoApi *api = state->api().get();
    ShellController *shell = state->shell();
    ChatScaffold::Args args;
    args.api = api;
    args.outbox = state->outbox();
    args.drafts = state->drafts();
    args.services = services;
    args.photos = ApiPhotoSource::of(api);
    args.channel = channel;
    if (shell->anchor())
        args.initialMessage = *shell->anchor();
    args.showBack = column.showBack;
    args.hideBack = column.hideBack;
    args.paneWidth = column.paneWidth;
    args.rightPaneMode = column.rightPaneMode;
    args.readGated = column.readGated;
    args.backLabel = column.backLabel;
    args.phone = column.phone;
    args.pageRoute = column.pageRoute;
    args.item = item;
    // The inbox store goes along only with an accepted item; without one the field keeps its
    // default. In the same way callHere stays at its default until there is a snapshot to look in.
    if (item)
        args.needsYou = state->needsYou();
    args.onlineUserIds = state->online();
    args.workspaceRevision = &state->workspaceRevision();
    if (state->snapshot())
        args.callHere = callIn(state->snapshot()->callStates(), channel.id());
    return args;
}

// Runs once for each new screen, not on updates. What is captured by value here, such as the
// channel and the services, stays as it was when the screen was made, so anything that changes has
// to be asked of the state or the shell inside the hook.
ChatScaffold::Hooks ConversationHost::hooksFor(HomeShellState *state, const Services &services, const Channel &channel,
                                               ComposerFactory composer, std::optional<ConversationMeetings> meetings,
                                               std::shared_ptr<const WorkspaceWorkSearchResult> work)
{
    ShellController *shell = state->shell();
    RuvoApi *api = state->api().get();
    ChatScaffold::Hooks hooks;
    hooks.composer = std::move(composer);
    // Every hook runs while the screen lives; the state outlives it.
    hooks.onActivity = [state] { state->conversationActivity(); };
    hooks.onPresence = [state](const QString &userId, bool online) { state->presenceChanged(userId, online); };
    hooks.onStartCall = [state](const Channel &c) { detach(state->calls()->startCall(c)); };
    hooks.onRemoveChannel = [state](const QString &id) { state->removeChannel(id); };
    // Both directions are recorded in the shell, but only opening the pane also keeps the
    // conversation in front.
    hooks.onRightPane = [shell](bool open) {
        shell->setRightPaneOpen(open);
        if (open)
            shell->keepConversationInFront();
    };
    hooks.onBack = [shell] { shell->showList(); };
    // Opens the target's channel as if it were chosen in the inbox. In the desk frame an accepted
    // item becomes part of the identity in show, so another item in the same channel still gets a
    // new screen; the classic layout passes no item.
    hooks.onOpenInboxItem = [shell](const InboxItemTarget &target) {
        ShellController::OpenOptions options;
        options.via = ShellPane::inbox;
        options.item = target;
        shell->openConversation(target.channelId, std::move(options));
    };
    hooks.canOpenChannel = [state](const QString &id) { return state->channelById(id).has_value(); };
    // Builds the pane when it is asked for, so it starts with the presence of that moment. The
    // braces fill the args by position, so their order must match the struct. The connection has
    // the pane as its context object, and Qt drops it when the pane is destroyed, so the lambda
    // never runs on a deleted pane.
    hooks.infoPane = [state, api, channel, services](QWidget *parent, const InfoPaneActions &actions) -> QWidget * {
        ConversationInfoPane::Args a{api, channel, state->online(), &state->workspaceRevision(), services};
        ConversationInfoPane::Hooks h;
        h.close = actions.close;
        h.deleted = actions.deleted;
        h.changed = actions.changed;
        h.call = actions.call;
        h.search = actions.search;
        auto *pane = new ConversationInfoPane(std::move(a), std::move(h), infoPaneSections(), parent);
        // Its marks follow presence while it stays open.
        QObject::connect(state, &ChangeNotifier::changed, pane, [pane, state] { pane->setConnected(state->online()); });
        return pane;
    };
    hooks.meetings = std::move(meetings);
    hooks.panes = conversationPanes(api, services, std::move(work));
    return hooks;
}

void ConversationHost::present(HomeShellState *state, const Services &services, const ShellGeometry &geometry)
{
    ShellController *shell = state->shell();
    const std::optional<Channel> channel = state->channelById(shell->conversationId());
    // The phone layout shows no conversation in this host, so a screen left from a wider layout is
    // let go here.
    if (!channel || !state->isLive() || geometry.layout == ShellLayout::phone) {
        clear();
        return;
    }
    // On the desktop the pane width and mode come from the geometry and there is no back control.
    // Other layouts use a fixed 340, let the pane replace the conversation, and label the back
    // control after the tray pane, for example "Saved".
    const bool desktop = geometry.layout == ShellLayout::desktop;
    ConversationColumn column;
    column.showBack = !desktop;
    column.hideBack = desktop;
    column.paneWidth = desktop ? geometry.rightPaneWidth : 340;
    column.rightPaneMode = desktop ? geometry.rightPaneMode : RightPaneMode::replace;
    column.readGated = true;
    if (!desktop)
        column.backLabel = conversationPaneLabel(shell->trayPane());
    show(state, services, *channel, column, acceptedItem(state, *channel, shell->item()));
}

void ConversationHost::presentClassic(HomeShellState *state, const Services &services)
{
    const std::optional<Channel> channel = state->channelById(state->shell()->conversationId());
    // Besides the channel, the shell's current entry must be a conversation. ClassicScreen relies
    // on this when it shows its overview: the call then clears the screen even if the conversation
    // id still names a known channel.
    if (!channel || !state->isLive() || !state->shell()->current().isConversation()) {
        clear();
        return;
    }
    ConversationColumn column;
    column.hideBack = true;
    column.paneWidth = 370;
    column.rightPaneMode = RightPaneMode::automatic;
    column.readGated = false;
    column.withItem = false;
    show(state, services, *channel, column, std::nullopt);
}

void ConversationHost::show(HomeShellState *state, const Services &services, const Channel &channel,
                            const ConversationColumn &column, std::optional<InboxItemTarget> item)
{
    ShellController *shell = state->shell();
    const QString anchorId = shell->anchor() ? shell->anchor()->id() : QString();
    const QString workId = shell->work() ? shell->work()->id() : QString();
    // Channel c1 in session generation 3 without anchor or work item gives "c1:3::". With an inbox
    // item of row r1, message m1 and no parent it becomes "c1:3:::r1:m1:", so gaining or losing
    // the item also makes a new screen.
    QStringList parts{channel.id(), QString::number(state->sessionGeneration()), anchorId, workId};
    if (item)
        parts << item->rowKey << item->messageId << item->parentId;
    const QString identity = parts.join(QLatin1Char(':'));
    ChatScaffold::Args args = argsFor(state, services, channel, column, item);
    // The pointer is tested as well as the identity, because the screen may have been destroyed
    // elsewhere. On this path the composer factory, the meetings and the work item are not passed
    // on again; they reach new screens only.
    if (m_scaffold && identity == m_identity) {
        m_scaffold->setArgs(std::move(args));
        takePendingFocus(channel.id());
        return;
    }
    // The focus the person had in the conversation moves on to the one that replaces it.
    const bool hadFocus = m_scaffold && m_scaffold->isAncestorOf(QApplication::focusWidget());
    // Focus was read above, while m_scaffold still named the old screen. That screen stays in the
    // stack until the event loop deletes it, so the new one has to be made current explicitly.
    if (m_scaffold)
        m_scaffold->deleteLater();
    m_identity = identity;
    m_scaffold = new ChatScaffold(
        std::move(args),
        hooksFor(state, services, channel, m_composer, m_meetings ? m_meetings() : std::nullopt, shell->work()), this);
    m_stack->addWidget(m_scaffold);
    m_stack->setCurrentWidget(m_scaffold);
    if (hadFocus && m_scaffold->composer())
        m_scaffold->composer()->setFocus(Qt::OtherFocusReason);
    takePendingFocus(channel.id());
}

// The wish is stored before it is tried. If another channel is showing, or the screen is hidden,
// it waits for the build that presents this channel; a later call for another channel replaces it.
void ConversationHost::focusComposerOf(const QString &channelId)
{
    m_focusPending = channelId;
    if (m_scaffold && m_scaffold->isVisible())
        takePendingFocus(m_scaffold->args().channel.id());
}

// Clears the wish only when the composer really takes the focus. With c2 pending while c1 shows,
// nothing happens; when c2 is presented its composer gets the focus once, and later builds do not
// pull it back. A screen without a composer leaves the wish pending.
void ConversationHost::takePendingFocus(const QString &shownId)
{
    if (m_focusPending.isEmpty() || m_focusPending != shownId || !m_scaffold || !m_scaffold->composer())
        return;
    m_focusPending.clear();
    m_scaffold->composer()->setFocus(Qt::OtherFocusReason);
}

} // namespace ruvo
