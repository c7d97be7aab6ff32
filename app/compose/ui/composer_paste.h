#pragma once
// The composer field's paste: copied files and a pasted picture join the draft like chosen files
// (with the draft's limits and error texts); anything else is pasted as text by the field itself.
// Covers the paste keys and the field's context menu.

#include "base/clock.h"
#include "compose/attachable_file.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTextEdit>

namespace ruvo {

class AttachmentDraftController;

class ComposerPasteTarget : public QObject {
    Q_OBJECT
public:
    // Watches child (the composer's text field); owned by it.
    ComposerPasteTarget(AttachmentDraftController *controller, QTextEdit *child, const Clock &clock);

    // The paste command: attaches what the clipboard offers, else the field pastes the text.
    void paste();
    // True when the paste was handled here (files attached or a folder refused).
    QCoro::Task<bool> pasteFiles();
    QCoro::Task<> addFiles(AttachableFiles files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool pasteEnabled() const;
    bool shown() const;
    QCoro::Task<> run();

    QPointer<AttachmentDraftController> m_controller;
    QPointer<QTextEdit> m_child;
    const Clock &m_clock;
};

} // namespace ruvo
