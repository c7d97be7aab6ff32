#pragma once
// What a conversation is and who is in it. For a channel: its access facts (private or
// workspace-wide, owner, target), the access editor, search, its members, and places for the
// people from outside, the agents and "Delete channel…". For a direct message: the other person,
// their connection, a call and search. Only the channel's access record is loaded, through the
// pane's own work data, again at every raise of the workspace revision. Who is connected is
// followed in place while the pane stays open.

#include "base/notifier.h"
#include "server/api_models.h"
#include "work/workspace_work.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace ruvo {

class PersonTile;
class RuvoApi;
class WorkPaneHeader;

// The members the pane lists: all of them for a channel without a name, else the non-agents
// (the agents section lists agents), in their order.
QList<User> infoPaneMembers(const QString &channelName, const QList<User> &members);

class ConversationInfoPane : public QWidget {
    Q_OBJECT
public:
    static inline const QString kGone = QStringLiteral("This channel is no longer available to your account.");

    struct Args {
        RuvoApi *api = nullptr;
        Channel channel{};
        QSet<QString> connected{};
        // Raised by the shell whenever the workspace may have changed.
        Notifier<qint64> *workspaceRevision = nullptr;
        Services services{};
    };
    struct Hooks {
        std::function<void()> close{};
        // Opens the conversation search; none: no search row.
        std::function<void()> search{};
        std::function<void(const QString &channelId)> deleted{};
        // The pane changed the channel's access.
        std::function<void()> changed{};
        // Given for a direct message whose peer is not an agent.
        std::function<void()> call{};
    };
    // Where later sections go (people from outside, agents, channel deletion); each answers a
    // widget for the pane's channel or null.
    using Connected = Notifier<QSet<QString>>;
    struct Sections {
        // connected: who is connected now, for as long as the pane lives.
        std::function<QWidget *(RuvoApi &, const QString &channelId, bool isPrivate, const Connected &connected,
                                QWidget *parent)>
            externals{};
        std::function<QWidget *(RuvoApi &, const QString &channelId, const QString &channelName, QWidget *parent)>
            agents{};
        // Opens the deletion dialog for the channel; true when it was deleted.
        std::function<QCoro::Task<bool>(QWidget *context, RuvoApi &, Channel)> deleteChannel{};
    };

    ConversationInfoPane(Args args, Hooks hooks, Sections sections, QWidget *parent = nullptr);
    ~ConversationInfoPane() override;

    // New arguments: the same channel, direct flag and api keep the work data (unless stale).
    void setArgs(Args args);
    void setHooks(Hooks hooks)
    {
        m_hooks = std::move(hooks);
        rebuild();
    }
    const Args &args() const { return m_args; }
    // Who is connected now: the marks follow without rebuilding the pane.
    void setConnected(QSet<QString> connected);

    WorkspaceWorkData *data() const { return m_data; }
    bool stale() const;
    QWidget *body() const { return m_body; }
    WorkPaneHeader *header() const { return m_header; }

    void retry();
    QCoro::Task<> edit();
    QCoro::Task<> removeChannel();

private:
    void attach();
    void release();
    void reload();
    void rebuild();
    void listenToRevision();
    QWidget *directBody();
    QWidget *channelBody();
    QWidget *notice(const QString &message, const QString &action);
    void showConnected();

    Args m_args;
    Hooks m_hooks;
    Sections m_sections;
    QPointer<WorkspaceWorkData> m_data;
    ChangeNotifier::Listener m_dataListener;
    ChangeNotifier::Listener m_revisionListener;
    QPointer<Notifier<qint64>> m_revision;
    WorkPaneHeader *m_header = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_body;
    Connected *m_connected;
    // What shows who is connected in the present body.
    QList<QPointer<QWidget>> m_memberRows;
    QPointer<PersonTile> m_peerTile;
    QPointer<QLabel> m_peerConnection;
};

} // namespace ruvo
