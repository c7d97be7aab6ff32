#pragma once
// The strip above the composer's text field: one chip per uploaded file, the running upload with
// its progress, and the draft's last error. It follows its controller's changes.

#include "base/notifier.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ruvo {

class AttachmentDraftController;
class Attachment;

// The text of the upload row: "Choosing files…", "Finishing <name>…" or "Uploading <name>…" with
// the whole percentage when the progress is known.
QString attachmentUploadText(const std::optional<QString> &name, const std::optional<double> &progress);

class AttachmentComposerStrip : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentComposerStrip(AttachmentDraftController *controller, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    QWidget *makeChip(const Attachment &attachment, int labelWidth);
    void layoutChips();

    QPointer<AttachmentDraftController> m_controller;
    ChangeNotifier::Listener m_listener;
    QWidget *m_chips = nullptr;
    QWidget *m_uploadRow = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_uploadText = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorText = nullptr;
    QVBoxLayout *m_column = nullptr;
    int m_chipsHeight = 0;
};

} // namespace ruvo
