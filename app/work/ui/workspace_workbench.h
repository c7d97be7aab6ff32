#pragma once
// The body of an open channel: Messages, Decisions, Tasks and Files tabs over the channel's work
// data, which it keeps fresh (a poll every 30 s in the foreground, a reload on return to it, and
// whenever the conversation screen asks). The Messages tab is the conversation's own message
// list: the workbench hands it a decor through which each decision shows as cards after one of
// its source messages laid out near the view, and the others at the end of the conversation.

#include "base/clock.h"
#include "base/guard.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "work/workspace_work.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace ruvo {

class RuvoApi;
class WorkSegments;
class WorkspaceWorkbench;

// What the message list shows for the workbench: the footer after the newest messages (the list
// takes it over), whether a message has cards after it, and a new widget with them. The list asks
// hasAfter again when the workbench's decorChanged() tells it the answers changed.
struct WorkMessageDecor {
    WorkspaceWorkbench *workbench = nullptr;
    QWidget *footer = nullptr;
    std::function<bool(const QString &messageId)> hasAfter;
    std::function<QWidget *(const QString &messageId)> cardsAfter;
};

// The parts the work screens bring: tab bodies, the decision card, the editors and the phone's
// decision sheet. Missing ones leave their tab empty (a card falls back to a plain title row).
struct WorkbenchParts {
    std::function<QWidget *(WorkspaceWorkbench &, QWidget *parent)> decisionList, taskList, fileList;
    // inlineForm: the compact card after a message; open: opens the decision's context.
    std::function<QWidget *(WorkspaceWorkbench &, const json::Object &decision, bool inlineForm,
                            std::function<void()> open, QWidget *parent)>
        decisionCard;
    // Each answers true when something was saved.
    std::function<QCoro::Task<bool>(WorkspaceWorkbench &, std::optional<json::Object> decision,
                                    std::optional<Message> source)>
        editDecision;
    std::function<QCoro::Task<bool>(WorkspaceWorkbench &, std::optional<json::Object> task)> editTask;
    std::function<QCoro::Task<bool>(WorkspaceWorkbench &)> editAccess;
    // A file's next version ("Link new version").
    std::function<QCoro::Task<bool>(WorkspaceWorkbench &, json::Object file)> editRevision;
    // Where a decision opens without an open-decision callback (the phone layout).
    std::function<void(WorkspaceWorkbench &, const json::Object &decision)> openContextSheet;
};

class WorkspaceWorkbench : public QWidget {
    Q_OBJECT
public:
    using MessageListBuilder = std::function<QWidget *(QWidget *parent, const WorkMessageDecor &decor)>;

    struct Inputs {
        RuvoApi *api = nullptr;
        Channel channel;
        MessageListBuilder messageList;
        std::function<void(const Message &)> openSource;
        std::function<void()> activity;
        WorkSection section = WorkSection::messages;
        std::optional<QString> decisionToOpen;
        // When given, a decision opens in the conversation's right pane.
        std::function<void(const QString &decisionId, WorkspaceWorkData *data)> openDecision;
    };

    static constexpr Millis kPollPeriod{30'000};

    // services: clock and timers for the poll, settings for the application's lifecycle.
    WorkspaceWorkbench(Services services, Inputs inputs, WorkbenchParts parts = {}, QWidget *parent = nullptr);
    ~WorkspaceWorkbench() override;

    // New inputs from the conversation screen; another channel, client or account replaces the data.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    WorkspaceWorkData *data() const { return m_data; }
    const WorkbenchParts &parts() const { return m_parts; }
    int tab() const { return m_tab; }
    WorkSegments *tabs() const { return m_tabs; }
    QWidget *messagesBody() const { return m_messages; }
    QWidget *footer() const { return m_footer; }
    QWidget *goneView() const { return m_gone; }
    QWidget *errorRow() const { return m_errorRow; }
    // Decision ids shown after a message in the last finished frame; and how often that changed.
    const QSet<QString> &inlineDecisions() const { return m_inline; }
    int footerTick() const { return m_footerTick; }

    QCoro::Task<> refresh();
    QCoro::Task<> openDecision(QString decisionId);
    void selectSection(WorkSection section);
    void startReview();
    QCoro::Task<> showMembers();
    QCoro::Task<> proposeDecision(std::optional<Message> source = std::nullopt);
    void openSource(const Message &message);
    QCoro::Task<> editDecision(std::optional<json::Object> decision, std::optional<Message> source);
    QCoro::Task<> editTask(std::optional<json::Object> task);
    void openContext(const json::Object &decision);

    // The inline cards after one message row (the message list's seam); made per laid-out row.
    class InlineCards;

signals:
    // The messages that have decisions changed: the list asks hasAfter again.
    void decorChanged();
    // The footer shows other cards, or none: the list measures it again at once, so its new
    // height and the view's end take effect in the frame that shows it.
    void footerChanged();

private:
    void attach();
    void setTab(int tab);
    void dataChanged();
    void schedulePass();
    void publishPass();
    void rebuildFooter();
    QWidget *makeCard(const json::Object &decision, bool inlineForm, QWidget *parent);
    QWidget *cardsAfter(const QString &messageId);
    void lifecycleChanged(bool resumed);

    Services m_services;
    Inputs m_inputs;
    WorkbenchParts m_parts;
    QPointer<WorkspaceWorkData> m_data;
    ChangeNotifier::Listener m_listening;
    int m_tab = 0;
    bool m_resumed = true;
    Timer m_poll;

    WorkSegments *m_tabs = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_gone = nullptr;
    QWidget *m_content = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPointer<QWidget> m_messages;
    QPointer<QWidget> m_footer;

    // Inline bookkeeping.
    QHash<QString, QStringList> m_bySource; // message id -> decision ids naming it, in data order
    QList<QPointer<InlineCards>> m_hosts;   // in the order their rows were laid out
    quint64 m_hostSeq = 0;
    QSet<QString> m_inline;
    int m_footerTick = 0;
    bool m_passScheduled = false;
    quint64 m_recordsStamp = 0;
    QStringList m_footerShown; // decision ids in the footer as last built
};

} // namespace ruvo
