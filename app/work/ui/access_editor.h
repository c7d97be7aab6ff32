#pragma once
// "Channel members & access": who owns the channel's work, its target date, whether it is
// private and, for a private channel, who its members are. A workspace channel can be made
// private here; a private one is never made public. The version read on opening is the one every
// save sends, so after a conflict the editor must be reopened.

#include "server/api_models.h"
#include "work/workspace_work.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace ruvo {

class WorkDateField;
class WorkEditorFrame;
class WorkMemberField;

class AccessEditor : public QWidget {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    static inline const QString kReopen =
        QStringLiteral(" Close and reopen this panel to review the latest access before trying again.");

    explicit AccessEditor(WorkspaceWorkData &data, QWidget *parent = nullptr);

    WorkEditorFrame *frame() const { return m_frame; }
    QCheckBox *privateSwitch() const { return m_private; }
    WorkMemberField *ownerField() const { return m_ownerField; }
    WorkDateField *targetField() const { return m_targetField; }
    QLabel *countLine() const { return m_count; }
    QWidget *peopleBox() const { return m_people; }
    const QStringList &members() const { return m_members; }
    const QList<User> &people() const { return m_offered; }
    bool loadingPeople() const { return m_loadingPeople; }
    void save();

private:
    QCoro::Task<> loadPeople();
    QCoro::Task<> write();
    void rebuild();
    void syncSave();
    bool canManage() const;
    bool sameAccount() const;

    QPointer<WorkspaceWorkData> m_data;
    QString m_owner;
    bool m_isPrivate = false;
    bool m_wasPrivate = false;
    QStringList m_members;
    std::optional<QDateTime> m_target;
    json::Value m_version;
    QList<User> m_offered;
    bool m_saving = false;
    bool m_loadingPeople = false;

    WorkEditorFrame *m_frame = nullptr;
    QCheckBox *m_private = nullptr;
    QLabel *m_privateText = nullptr;
    WorkMemberField *m_ownerField = nullptr;
    WorkDateField *m_targetField = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_loadingLine = nullptr;
    QWidget *m_people = nullptr;
    QVBoxLayout *m_peopleRows = nullptr;
};

// Opens the access editor on data over context's window; true only when it saved.
QCoro::Task<bool> showChannelAccessEditor(QWidget *context, WorkspaceWorkData &data);

} // namespace ruvo
