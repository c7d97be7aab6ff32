#pragma once
// The administrator's agent screens: the agents section at the end of the workspace admin page
// (list, "New agent"), the dialog that creates an agent, and the agent's detail page (status,
// direct messages, channels, tokens, recent activity, suspend or restore). The token dialog is in
// agent_token_dialog.h.

#include "admin/agent_records.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/ui/modal.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

namespace platform {
class Clipboard;
}

class RuvoApi;

// 3 to 32 ASCII letters, digits, dots, dashes or underscores, starting with a letter or digit.
bool validAgentUsername(const QString &trimmed);

class NewAgentDialog : public DialogPanel {
    Q_OBJECT
public:
    explicit NewAgentDialog(RuvoApi &api, QWidget *parent = nullptr);

    // Shows the dialog over context; answers the created agent, or nothing.
    static QCoro::Task<std::optional<Agent>> ask(QWidget *context, RuvoApi &api);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *usernameField() const { return m_username; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QPushButton *createButton() const { return m_create; }
    QString errorText() const;

private:
    QCoro::Task<> create();
    void setBusy(bool busy);
    void showError(const QString &text, QWidget *focus);
    QWidget *refusedField(const std::exception_ptr &failure) const;

    QPointer<RuvoApi> m_api;
    QLineEdit *m_name;
    QLineEdit *m_username;
    QPlainTextEdit *m_description;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_create;
    bool m_busy = false;
};

class AgentAdminSection : public QWidget {
    Q_OBJECT
public:
    // clipboard: where a new token is copied; none: copying fails.
    AgentAdminSection(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, QWidget *parent = nullptr);

    const QList<Agent> &agents() const { return m_agents; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    // Loads the list again; quiet keeps what is shown until the answer comes.
    void reload(bool quiet = false);

signals:
    void rebuilt();

private:
    QCoro::Task<> load(bool quiet);
    QCoro::Task<> create();
    QCoro::Task<> open(Agent agent);
    void rebuild();
    QWidget *row(const Agent &agent, QWidget *parent);

    QPointer<RuvoApi> m_api;
    const Clock &m_clock;
    platform::Clipboard *m_clipboard;
    QList<Agent> m_agents;
    bool m_loading = true;
    std::optional<QString> m_error;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

class AgentDetailPage : public QWidget {
    Q_OBJECT
public:
    AgentDetailPage(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, Agent agent,
                    QWidget *parent = nullptr);

    const Agent &agent() const { return m_agent; }
    const QList<AgentAuditEntry> &entries() const { return m_entries; }
    bool isBusy() const { return m_busy; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    void refreshNow();

signals:
    void rebuilt();

private:
    QCoro::Task<> refresh();
    QCoro::Task<> run(std::function<QCoro::Task<>()> action, QString doneText);
    QCoro::Task<> setDms(bool on);
    QCoro::Task<> toggleSuspend();
    QCoro::Task<> revoke(QString tokenId);
    QCoro::Task<> newToken();
    void rebuild();
    QWidget *tokenRow(const AgentToken &token, Timestamp now, QWidget *parent);

    QPointer<RuvoApi> m_api;
    const Clock &m_clock;
    platform::Clipboard *m_clipboard;
    Agent m_agent;
    QList<AgentAuditEntry> m_entries;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

// The detail page in its full-page frame (top bar with the agent's name).
QWidget *makeAgentDetailPage(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, const Agent &agent,
                             QWidget *parent);

// What the workspace admin page's agents place takes.
QWidget *agentAdminSection(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, QWidget *parent);

} // namespace ruvo
