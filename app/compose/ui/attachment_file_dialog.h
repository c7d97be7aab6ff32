#pragma once
// The system's open-files dialog for attaching: several files of any type, shown without a
// nested event loop; the answer arrives when the person closes it.

#include "compose/attachable_file.h"

#include <QPointer>
#include <QWidget>

namespace ruvo {

class SystemAttachmentFileDialog : public AttachmentFileDialog {
public:
    explicit SystemAttachmentFileDialog(QWidget *parent) : m_parent(parent) {}
    QCoro::Task<QStringList> chooseFiles(QString title) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace ruvo
