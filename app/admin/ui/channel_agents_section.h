#pragma once
// The agents of one channel in its info pane: which agents read the channel and what each reads,
// and, for a user the server lets manage them, adding one (with the picker), changing its mode
// and removing it. Giving an agent every message and removing one ask first. It checks the
// feature and loads once when made, and again only after "Try again" and after each change.

#include "admin/agent_records.h"
#include "base/guard.h"
#include "kit/ui/modal.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace ruvo {

class AgentChoiceRow;
class RuvoApi;

// The picker's answer.
struct AgentPick {
    User agent;
    QString mode;
};

// Picks one of the agents that can be added and what it reads ("Mentions only" at first).
class AgentPickerDialog : public DialogPanel {
    Q_OBJECT
public:
    AgentPickerDialog(QString channelName, QList<User> available, QWidget *parent = nullptr);

    // Shows the picker as a dialog over context; a tap outside answers nothing.
    static QCoro::Task<std::optional<AgentPick>> ask(QWidget *context, QString channelName, QList<User> available);

    std::optional<User> picked() const;
    const QString &mode() const { return m_state->mode; }
    QPushButton *addButton() const { return m_add; }

private:
    // Shared with the route's answer, so the pick outlives the dialog.
    struct State {
        QList<User> available;
        QString pickedId;
        QString mode = QStringLiteral("mentions");
        std::optional<User> picked() const;
    };
    void sync();

    std::shared_ptr<State> m_state;
    QList<AgentChoiceRow *> m_agentRows;
    AgentChoiceRow *m_mentions = nullptr;
    AgentChoiceRow *m_all = nullptr;
    QPushButton *m_add = nullptr;
};

class ChannelAgentsSection : public QWidget {
    Q_OBJECT
public:
    ChannelAgentsSection(RuvoApi &api, QString channelId, QString channelName, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool agentsOn() const { return m_enabled; }
    const std::optional<ChannelAgents> &loaded() const { return m_agents; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QString &busyAgentId() const { return m_busy; }

signals:
    // After each rebuild of what the section shows (tests and the pane's layout follow it).
    void rebuilt();

private:
    QCoro::Task<> load();
    QCoro::Task<> fetch();
    QCoro::Task<> add();
    QCoro::Task<> choose(ChannelAgent agent, QString value);
    QCoro::Task<> run(QString agentId, std::function<QCoro::Task<>()> action, QString doneText);
    QCoro::Task<bool> confirmAll(QString name);
    void rebuild();
    QWidget *row(const ChannelAgent &agent, bool canManage, QWidget *parent);
    Guard guard() const;

    QPointer<RuvoApi> m_api;
    QString m_channelId;
    QString m_channelName;
    bool m_loading = true;
    bool m_enabled = false;
    std::optional<ChannelAgents> m_agents;
    std::optional<QString> m_error;
    QString m_busy;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

// The confirmation the agent screens ask before a far-reaching change: "Cancel" (no) and a
// filled button (yes), in the danger colours when asked; a tap outside is a no.
QCoro::Task<bool> confirmAgentChange(QWidget *context, QString title, QString text, QString label, bool danger = false);

// What the info pane's agents place takes.
QWidget *channelAgentsSection(RuvoApi &api, const QString &channelId, const QString &channelName, QWidget *parent);

} // namespace ruvo
