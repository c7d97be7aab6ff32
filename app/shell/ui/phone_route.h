#pragma once
// The phone layout's conversation route: each opened conversation is one full-window page
// pushed over the whole shell, at most one at a time, kept in step with the navigation model
// (pushed again when the window narrows to phone width, removed when it widens). The
// navigation model stays the one record of what is open; the route only mirrors it.

#include "conversation/ui/chat_scaffold.h"
#include "inbox/inbox_targets.h"
#include "kit/ui/navigator.h"
#include "server/api_models.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace ruvo {

class HomeShellState;
class Route;
struct WorkspaceWorkSearchResult;

class PhoneRoute : public QObject {
    Q_OBJECT
public:
    struct Context {
        QWidget *shell = nullptr; // the widget whose navigator holds the shell
        HomeShellState *state = nullptr;
        Services services;
        std::function<ComposerFactory()> composer;
        // The meetings of a conversation screen, while meetings are on.
        std::function<std::optional<ConversationMeetings>()> meetings;
        // Wraps a pushed page in the shell's call banner.
        std::function<QWidget *(QWidget *page)> banner;
        // The window is in the phone layout now (clear desk), or below 760 px (classic).
        std::function<bool()> phoneNow;
        // Makes the shell's keys (Ctrl+K) heard inside a pushed page, which stands beside the shell.
        std::function<void(QWidget *root)> listenForShellKeys;
    };

    explicit PhoneRoute(Context context, QObject *parent = nullptr);

    // Shows a conversation as a pushed route, replacing the one pushed before.
    void push(const Channel &channel, std::shared_ptr<const Message> anchor, std::optional<InboxItemTarget> item,
              std::shared_ptr<const WorkspaceWorkSearchResult> work);
    // Pushes the route of the conversation the navigation model shows, when none is pushed.
    void reconcile();
    // The same after the next frame, only when no route is pushed now.
    void reconcileLater();
    // The window left the phone layout: the route goes without sending the model to the list.
    void leftPhone();

    Route *route() const { return m_route; }
    ChatScaffold *scaffold() const;

private:
    Context m_context;
    QPointer<Route> m_route;
};

// The page of a pushed conversation: rebuilt whenever the workspace snapshot changes, with the
// list's current copy of the conversation and the item only while the model still holds it.
class PhoneConversationPage : public QWidget {
    Q_OBJECT
public:
    PhoneConversationPage(HomeShellState *state, const Services &services, Channel channel,
                          std::shared_ptr<const Message> anchor, std::optional<InboxItemTarget> item,
                          std::shared_ptr<const WorkspaceWorkSearchResult> work, ComposerFactory composer,
                          std::optional<ConversationMeetings> meetings = std::nullopt, QWidget *parent = nullptr);
    ChatScaffold *scaffold() const { return m_scaffold; }

private:
    ChatScaffold::Args args() const;
    void rebuild();

    HomeShellState *m_state;
    Services m_services;
    Channel m_channel;
    std::shared_ptr<const Message> m_anchor;
    std::optional<InboxItemTarget> m_item;
    std::shared_ptr<const WorkspaceWorkSearchResult> m_work;
    bool m_clearDesk;
    std::optional<QString> m_backLabel;
    ChatScaffold *m_scaffold = nullptr;
    QMetaObject::Connection m_snapshot, m_needsYou;
};

} // namespace ruvo
