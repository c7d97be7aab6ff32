#pragma once
// The main column's content in the desk frame: the open conversation's screen, or the
// placeholder when none is open. A new screen is made whenever the conversation's identity
// (channel, session generation, anchor, work item, inbox item) changes; otherwise the screen
// only hears the shell's new values.

#include "conversation/ui/chat_scaffold.h"
#include "shell/shell_geometry.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace ruvo {

class ConversationPlaceholder;
class HomeShellState;
struct WorkspaceWorkSearchResult;

// "Inbox", "Saved", "People", "You", "Calendar".
QString conversationPaneLabel(ShellPane pane);

// Where the conversation screen stands, and what that changes in its values.
struct ConversationColumn {
    bool showBack = false;
    bool hideBack = false;
    double paneWidth = 340;
    RightPaneMode rightPaneMode = RightPaneMode::replace;
    std::optional<QString> backLabel;
    bool phone = false;
    bool readGated = true;
    bool withItem = true;   // the inbox item goes with the conversation (clear desk)
    bool pageRoute = false; // a page route of its own
};

class ConversationHost : public QWidget {
    Q_OBJECT
public:
    ConversationHost(ConversationPlaceholder *placeholder, QWidget *parent = nullptr);

    // The screen's values for a conversation of the shell; item is the item to keep (none to
    // drop it).
    static ChatScaffold::Args argsFor(HomeShellState *state, const Services &services, const Channel &channel,
                                      const ConversationColumn &column, std::optional<InboxItemTarget> item);
    // What the screen reports back to the shell, and the other features' screens it shows
    // (opened at work, a work search hit, if any).
    static ChatScaffold::Hooks hooksFor(HomeShellState *state, const Services &services, const Channel &channel,
                                        ComposerFactory composer,
                                        std::optional<ConversationMeetings> meetings = std::nullopt,
                                        std::shared_ptr<const WorkspaceWorkSearchResult> work = {});
    // The inbox item the screen may keep for a conversation.
    static std::optional<InboxItemTarget> acceptedItem(HomeShellState *state, const Channel &channel,
                                                       std::optional<InboxItemTarget> item);

    // One build of the classic main area: the open conversation, without an inbox item.
    void presentClassic(HomeShellState *state, const Services &services);
    ComposerFactory composerFactory() const { return m_composer; }
    // Lets the screen go and shows the placeholder.
    void clear();

    // One build of the frame: shows the shell's open conversation, or the placeholder.
    void present(HomeShellState *state, const Services &services, const ShellGeometry &geometry);

    ChatScaffold *scaffold() const { return m_scaffold; }
    const QString &identity() const { return m_identity; }

    // The composer the screen is given (the stand-in until the real one is wired).
    void setComposerFactory(ComposerFactory factory) { m_composer = std::move(factory); }
    // What each new screen shows of the conversation's meetings.
    void setMeetings(std::function<std::optional<ConversationMeetings>()> meetings)
    {
        m_meetings = std::move(meetings);
    }
    // The conversation an action just opened (a person's "Message", a new channel) takes the
    // focus in its composer, now or once it shows.
    void focusComposerOf(const QString &channelId);

private:
    void takePendingFocus(const QString &shownId);
    void show(HomeShellState *state, const Services &services, const Channel &channel, const ConversationColumn &column,
              std::optional<InboxItemTarget> item);

    ConversationPlaceholder *m_placeholder;
    QStackedLayout *m_stack;
    QPointer<ChatScaffold> m_scaffold;
    QString m_identity;
    QString m_focusPending;
    ComposerFactory m_composer = conversationComposer;
    std::function<std::optional<ConversationMeetings>()> m_meetings;
};

} // namespace ruvo
