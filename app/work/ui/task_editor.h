#pragma once
// The task editor: adds a task, or shows and changes one (title, owner, status, due date).
// People who neither own nor created the task and cannot manage the channel see it read-only.

#include "work/workspace_work.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace ruvo {

class WorkDateField;
class WorkEditorFrame;
class WorkMemberField;

// A local date-time as the wire's UTC form with milliseconds ("2026-03-12T00:00:00.000Z").
QString workUtcText(const QDateTime &local);
// The wire's date-time in local time; nullopt when missing or not a date-time.
std::optional<QDateTime> workLocalTime(const json::Value *value);

class TaskEditor : public QWidget {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    TaskEditor(WorkspaceWorkData &data, std::optional<json::Object> task, QWidget *parent = nullptr);

    WorkEditorFrame *frame() const { return m_frame; }
    QLineEdit *titleField() const { return m_title; }
    WorkMemberField *ownerField() const { return m_ownerField; }
    QComboBox *statusField() const { return m_status; }
    WorkDateField *dueField() const { return m_dueField; }
    QLabel *note() const { return m_note; }
    bool canEdit() const { return m_canEdit; }
    void save();

private:
    QCoro::Task<> write();
    void setSaving(bool saving);

    QPointer<WorkspaceWorkData> m_data;
    std::optional<json::Object> m_task;
    QString m_owner;
    QString m_statusValue;
    std::optional<QDateTime> m_due;
    bool m_canEdit = true;
    bool m_saving = false;

    WorkEditorFrame *m_frame = nullptr;
    QLineEdit *m_title = nullptr;
    QLabel *m_titleMessage = nullptr;
    WorkMemberField *m_ownerField = nullptr;
    QComboBox *m_status = nullptr;
    WorkDateField *m_dueField = nullptr;
    QLabel *m_note = nullptr;
};

// Opens the editor over context's window; true only after a save. The caller refreshes.
QCoro::Task<bool> openTaskEditor(QWidget *context, WorkspaceWorkData &data, std::optional<json::Object> task);

} // namespace ruvo
