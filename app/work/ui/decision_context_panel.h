#pragma once
// One decision in its context: the proposal, the messages it was made from (fetched one at a
// time, each load with its own generation), its evidence and linked tasks, its review history
// and who can read it. Everything else comes from the channel's work data, which the panel
// follows; a change reloads the sources only when the decision's source ids changed.

#include "base/guard.h"
#include "base/json.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class WorkPaneHeader;
class WorkSegments;
class WorkspaceWorkData;

class DecisionContextPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kGone = QStringLiteral("This decision is no longer available.");

    DecisionContextPanel(WorkspaceWorkData *data, QString decisionId, std::function<void()> close,
                         std::function<void()> showMembers, std::function<void(const Message &)> openSource,
                         std::function<void(const json::Object &)> edit, QWidget *parent = nullptr);
    ~DecisionContextPanel() override;

    // Opens a linked task's editor; answers true when something was saved.
    void setTaskEditor(std::function<QCoro::Task<bool>(json::Object task)> editTask);

    const QString &decisionId() const { return m_decisionId; }
    std::optional<json::Object> decision() const;
    int tab() const { return m_tab; }
    void selectTab(int tab);
    bool loading() const { return m_loading; }
    const QList<Message> &sources() const { return m_sources; }
    const std::optional<QString> &error() const { return m_error; }
    WorkPaneHeader *header() const { return m_header; }
    WorkSegments *tabs() const { return m_tabs; }
    // The texts shown now, top to bottom (labels and buttons), for reading the panel.
    QStringList texts() const;

    QCoro::Task<> loadSources();

private:
    void changed();
    void rebuild();
    QString sourceKeyOf(const std::optional<json::Object> &decision) const;
    QCoro::Task<> editTask(json::Object task);

    QPointer<WorkspaceWorkData> m_data;
    QString m_decisionId;
    std::function<void()> m_close, m_showMembers;
    std::function<void(const Message &)> m_openSource;
    std::function<void(const json::Object &)> m_edit;
    std::function<QCoro::Task<bool>(json::Object)> m_editTask;
    QMetaObject::Connection m_listening;

    int m_tab = 0;
    Generation m_loads;
    bool m_loading = true;
    QString m_sourceKey;
    QList<Message> m_sources;
    std::optional<QString> m_error;

    WorkPaneHeader *m_header = nullptr;
    WorkSegments *m_tabs = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_gone = nullptr;
};

} // namespace ruvo
