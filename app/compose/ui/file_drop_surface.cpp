#include "compose/ui/file_drop_surface.h"

#include "base/async.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// A refusal of the drop itself, told with its own sentence.
class DropRefused : public RuvoError {
public:
    using RuvoError::RuvoError;
};

} // namespace

QList<DroppedItem> droppedItems(const QMimeData *data)
{
    QList<DroppedItem> items;
    if (!data)
        return items;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // A link is a file item whatever it leads to; its target is checked when the drop is read.
        items.push_back(DroppedItem{path, info.isDir() && !info.isSymLink()});
    }
    return items;
}

DropReading readDroppedItems(const QList<DroppedItem> &items)
{
    DropReading out;
    if (items.isEmpty()) {
        out.refusal = FileDropSurface::kNoFiles;
        return out;
    }
    if (items.size() > FileDropSurface::kMaxItems) {
        out.refusal = FileDropSurface::kTooMany;
        return out;
    }
    for (const DroppedItem &item : items) {
        if (item.folder) {
            out.refusal = FileDropSurface::kFolder;
            return out;
        }
        // The type of what the path leads to, links followed.
        if (!QFileInfo(item.path).isFile()) {
            out.refusal = FileDropSurface::kNotAFile;
            return out;
        }
        out.files.push_back(std::make_shared<LocalAttachableFile>(item.path));
    }
    return out;
}

FileDropSurface::FileDropSurface(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void FileDropSurface::setDropEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_drops.invalidate();
}

void FileDropSurface::dragging(bool on)
{
    if (m_onDragging)
        m_onDragging(on);
}

void FileDropSurface::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_enabled)
        return;
    // Every drag is taken, so that what cannot be attached is refused with a sentence.
    event->acceptProposedAction();
    dragging(true);
}

void FileDropSurface::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_enabled)
        event->acceptProposedAction();
}

void FileDropSurface::dragLeaveEvent(QDragLeaveEvent *)
{
    if (m_enabled)
        dragging(false);
}

void FileDropSurface::dropEvent(QDropEvent *event)
{
    if (!m_enabled)
        return;
    event->acceptProposedAction();
    // No leave follows a drop: the drag is over here too.
    dragging(false);
    detach(receive(droppedItems(event->mimeData())));
}

QCoro::Task<> FileDropSurface::receive(QList<DroppedItem> items)
{
    if (!m_enabled || m_receiving)
        co_return;
    const Guard alive(this);
    const Guard current = m_drops.current(this).also([this] { return m_enabled && isVisible(); });
    m_receiving = true;
    std::optional<QString> failure;
    try {
        DropReading reading = readDroppedItems(items);
        if (reading.refusal)
            throw DropRefused(*reading.refusal);
        if (current && m_onDrop) {
            QCoro::Task<> dropping = m_onDrop(std::move(reading.files));
            co_await std::move(dropping);
        }
    } catch (const DropRefused &e) {
        failure = e.message();
    } catch (...) {
        failure = kUnreadable;
    }
    if (!alive)
        co_return;
    if (failure && current && m_onError)
        m_onError(*failure);
    m_receiving = false;
}

} // namespace ruvo
