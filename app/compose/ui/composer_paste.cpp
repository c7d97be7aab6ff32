#include "compose/ui/composer_paste.h"

#include "base/async.h"
#include "base/guard.h"
#include "compose/attachment_drafts.h"
#include "compose/pasted_files.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QtConcurrent>

namespace ruvo {

ComposerPasteTarget::ComposerPasteTarget(AttachmentDraftController *controller, QTextEdit *child, const Clock &clock)
    : QObject(child), m_controller(controller), m_child(child), m_clock(clock)
{
    setObjectName(QStringLiteral("composer-paste-target"));
    child->installEventFilter(this);
}

// The field's own check looks for text only; a copied picture or file list must paste too.
bool ComposerPasteTarget::pasteEnabled() const { return m_child && !m_child->isReadOnly() && m_child->isEnabled(); }

bool ComposerPasteTarget::shown() const { return m_child && m_controller && !m_controller->isDisposed(); }

void ComposerPasteTarget::paste() { detach(run()); }

QCoro::Task<> ComposerPasteTarget::run()
{
    const Guard alive(this);
    QCoro::Task<bool> pasting = pasteFiles();
    const bool handled = co_await std::move(pasting);
    if (!handled && alive && m_child)
        m_child->paste();
}

QCoro::Task<bool> ComposerPasteTarget::pasteFiles()
{
    if (!shown() || m_controller->busy())
        co_return false;
    // The clipboard is read here; looking at copied files and converting a picture happen on the
    // pool, so a large or forged bitmap never holds the window.
    struct Read {
        AttachableFiles files;
        std::optional<QString> refused;
        bool failed = false;
    };
    platform::ClipboardSnapshot clipboard = platform::readClipboard();
    // Text alone is the field's own paste, at once.
    if (clipboard.urls.isEmpty() && (!clipboard.imageBytes || clipboard.imageBytes->isEmpty()))
        co_return false;
    auto readFiles = [clipboard = std::move(clipboard), now = m_clock.nowLocal()] {
        Read read;
        try {
            read.files = readClipboardFiles(clipboard, now);
        } catch (const ClipboardFileException &refused) {
            read.refused = refused.message();
        } catch (...) {
            read.failed = true;
        }
        return read;
    };
    const Guard alive(this);
    QCoro::Task<Read> reading = awaitFuture(QtConcurrent::run(std::move(readFiles)));
    const Read read = co_await std::move(reading);
    if (!alive)
        co_return true;
    if (read.refused) {
        if (shown())
            m_controller->reportDropError(*read.refused);
        co_return true;
    }
    if (read.failed || !shown() || read.files.isEmpty())
        co_return false;
    AttachableFiles files = read.files;
    QCoro::Task<> adding = addFiles(std::move(files));
    co_await std::move(adding);
    co_return true;
}

QCoro::Task<> ComposerPasteTarget::addFiles(AttachableFiles files)
{
    if (!shown())
        co_return;
    const QPointer<AttachmentDraftController> controller = m_controller;
    // A composer that switched conversations or went away stops the upload.
    const Guard current =
        Guard(this).also([this, controller] { return controller && m_controller == controller && shown(); });
    auto isCurrent = [current] { return current.isCurrent(); };
    QCoro::Task<> adding = controller->addFiles(std::move(files), std::move(isCurrent));
    co_await std::move(adding);
}

bool ComposerPasteTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_child)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste) && pasteEnabled()) {
            key->accept();
            paste();
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        // The field's own menu, with its paste going through here; shown without a nested loop.
        QMenu *menu = m_child->createStandardContextMenu(e->pos());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String("edit-paste")) {
                QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this, &ComposerPasteTarget::paste);
                action->setEnabled(pasteEnabled());
            }
        }
        menu->popup(e->globalPos());
        e->accept();
        return true;
    }
    return false;
}

} // namespace ruvo
