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

class ConversationHost : public QWidget {
    Q_OBJECT
public:
    ConversationHost(ConversationPlaceholder *placeholder, QWidget *parent = nullptr);

    // One build of the frame: shows the shell's open conversation, or the placeholder.
    void present(HomeShellState *state, const Services &services, const ShellGeometry &geometry);

    ChatScaffold *scaffold() const { return m_scaffold; }
    const QString &identity() const { return m_identity; }

    // The composer the screen is given (the stand-in until the real one is wired).
    void setComposerFactory(ComposerFactory factory) { m_composer = std::move(factory); }
    // What each new screen shows of the conversation's meetings.
    void setMeetings(std::function<std::optional<ConversationMeetings>()> meetings) { m_meetings = std::move(meetings); }

private:
    ConversationPlaceholder *m_placeholder;
    QStackedLayout *m_stack;
    QPointer<ChatScaffold> m_scaffold;
    QString m_identity;
    ComposerFactory m_composer = conversationComposer;
    std::function<std::optional<ConversationMeetings>()> m_meetings;
};

} // namespace ruvo
