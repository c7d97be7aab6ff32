#pragma once
// The decision editor: title, proposal, owner, approver, and the links to source messages,
// evidence files and tasks (each set keeps insertion order, the order it is sent in). Opened
// from the workbench on its work data, or from a message where no workbench is shown
// (showDecisionEditor, which makes and always disposes work data of its own).

#include "server/api_models.h"
#include "work/workspace_work.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QLabel;

namespace ruvo {

class RuvoApi;
class WorkEditorFrame;
class WorkMemberField;
class WorkSelectionSection;

// Ids kept in the order they were added; removing one leaves the others in place.
class OrderedIds {
public:
    OrderedIds() = default;
    explicit OrderedIds(const QStringList &ids);
    bool contains(const QString &id) const { return m_ids.contains(id); }
    void add(const QString &id);
    void remove(const QString &id) { m_ids.removeAll(id); }
    int size() const { return int(m_ids.size()); }
    const QStringList &list() const { return m_ids; }

private:
    QStringList m_ids;
};

class DecisionEditor : public QWidget {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    static constexpr int kMaxLinks = 50;
    static inline const QString kTooManyLinks =
        QStringLiteral("Link up to 50 sources, 50 files and 50 tasks to one decision.");

    DecisionEditor(WorkspaceWorkData &data, std::optional<json::Object> decision, std::optional<Message> seed,
                   QWidget *parent = nullptr);

    // The frame around the editor; the caller opens it.
    WorkEditorFrame *frame() const { return m_frame; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyField() const { return m_body; }
    WorkMemberField *ownerField() const { return m_ownerField; }
    WorkMemberField *approverField() const { return m_approverField; }
    WorkSelectionSection *sourcesSection() const { return m_sourcesSection; }
    WorkSelectionSection *evidenceSection() const { return m_evidenceSection; }
    WorkSelectionSection *tasksSection() const { return m_tasksSection; }
    const OrderedIds &sources() const { return m_sources; }
    const OrderedIds &evidence() const { return m_evidence; }
    const OrderedIds &tasks() const { return m_tasks; }
    const QList<Message> &candidates() const { return m_candidates; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }

    void save();

private:
    QCoro::Task<> load();
    QCoro::Task<> write();
    void rebuildSections();
    void setSaving(bool saving);
    bool sameAccount() const;

    QPointer<WorkspaceWorkData> m_data;
    std::optional<json::Object> m_decision;
    std::optional<Message> m_seed;
    QString m_owner, m_approver;
    OrderedIds m_sources, m_evidence, m_tasks;
    QList<Message> m_candidates;
    bool m_saving = false;
    bool m_loading = true;

    WorkEditorFrame *m_frame = nullptr;
    QLineEdit *m_title = nullptr;
    QLabel *m_titleMessage = nullptr;
    QPlainTextEdit *m_body = nullptr;
    WorkMemberField *m_ownerField = nullptr;
    WorkMemberField *m_approverField = nullptr;
    WorkSelectionSection *m_sourcesSection = nullptr;
    WorkSelectionSection *m_evidenceSection = nullptr;
    WorkSelectionSection *m_tasksSection = nullptr;
};

// Opens the editor over context's window on data; true only after a save. The caller refreshes.
QCoro::Task<bool> openDecisionEditor(QWidget *context, WorkspaceWorkData &data, std::optional<json::Object> decision,
                                     std::optional<Message> seed);

// From a message in a conversation without a workbench: loads the channel's work data for the
// editor's own use (disposed on every path), then the editor; a snack bar when the channel's work
// cannot be loaded. True only when a decision was saved.
QCoro::Task<bool> showDecisionEditor(QWidget *context, RuvoApi &api, Services services, Channel channel,
                                     Message message);

} // namespace ruvo
