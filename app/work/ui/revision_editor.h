#pragma once
// "Link a new file version": another shared file of the channel becomes the next version of a
// file. Offered are files that start their own chain and have no versions yet, never the file itself.

#include "work/workspace_work.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;

namespace ruvo {

class WorkEditorFrame;

// The files that may become the next version of file, in the data's order.
QList<json::Object> revisionCandidates(const QList<json::Object> &files, const json::Object &file);

class RevisionEditor : public QWidget {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    RevisionEditor(WorkspaceWorkData &data, json::Object file, QWidget *parent = nullptr);

    WorkEditorFrame *frame() const { return m_frame; }
    QComboBox *choice() const { return m_choice; }
    QList<json::Object> options() const;
    void choose(const QString &fileId);
    void save();

private:
    QCoro::Task<> write(QString replacementId);

    QPointer<WorkspaceWorkData> m_data;
    json::Object m_file;
    std::optional<QString> m_chosen;
    bool m_saving = false;
    WorkEditorFrame *m_frame = nullptr;
    QComboBox *m_choice = nullptr;
};

// Opens the editor over context's window; true only after a save. The caller refreshes.
QCoro::Task<bool> openRevisionEditor(QWidget *context, WorkspaceWorkData &data, json::Object file);

} // namespace ruvo
