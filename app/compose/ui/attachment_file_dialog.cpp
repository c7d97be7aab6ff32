/*
 * Opens the file picker without blocking and suspends the coroutine until it has finished, then
 * hands back the chosen paths.
 */
#include "compose/ui/attachment_file_dialog.h"

#include "base/async.h"

#include <QFileDialog>

namespace ruvo {

QCoro::Task<QStringList> SystemAttachmentFileDialog::chooseFiles(QString title)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Stays empty when the dialog closes without a selection, so cancelling gives an empty list.
    QStringList chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList &files) { chosen = files; });
    dialog->open();
    QCoro::Task<bool> closing = awaitSignal(dialog.data(), &QDialog::finished);
    co_await std::move(closing);
    co_return chosen;
}

} // namespace ruvo
