#pragma once
// A drop target around part of a screen: turns a drop of files on this device into files to
// attach, refuses everything else (links, text, folders, more than 5 items) with a sentence, and
// tells whether a drag is over it. Only one drop is turned into files at a time.

#include "base/guard.h"
#include "compose/attachable_file.h"

#include <QWidget>
#include <functional>

class QMimeData;

namespace ruvo {

// One dropped item as the platform reports it: a file or a folder, with its local path.
struct DroppedItem {
    QString path;
    bool folder = false;
};

// The file and folder items of a drop; links and text are not items.
QList<DroppedItem> droppedItems(const QMimeData *data);

// The files a drop holds, or the sentence that refuses it.
struct DropReading {
    AttachableFiles files;
    std::optional<QString> refusal;
};
DropReading readDroppedItems(const QList<DroppedItem> &items);

class FileDropSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 5;
    static inline const QString kNoFiles =
        QStringLiteral("Drop files from Finder or File Explorer. Links and text cannot be attached.");
    static inline const QString kTooMany = QStringLiteral("You can share up to 5 files per message.");
    static inline const QString kFolder =
        QStringLiteral("Folders cannot be attached. Choose individual files, or zip the folder first.");
    static inline const QString kNotAFile =
        QStringLiteral("Choose files saved on this device. Folders and unsupported drops cannot be attached.");
    static inline const QString kUnreadable =
        QStringLiteral("Could not read that file. Save it on your device, then try again.");

    using OnDrop = std::function<QCoro::Task<>(AttachableFiles)>;

    explicit FileDropSurface(QWidget *child, QWidget *parent = nullptr);

    void setOnDrop(OnDrop onDrop) { m_onDrop = std::move(onDrop); }
    void setOnError(std::function<void(const QString &)> onError) { m_onError = std::move(onError); }
    void setOnDragging(std::function<void(bool)> onDragging) { m_onDragging = std::move(onDragging); }
    // A change makes every drop in progress stale.
    void setDropEnabled(bool enabled);
    bool dropEnabled() const { return m_enabled; }
    bool isReceiving() const { return m_receiving; }
    QWidget *child() const { return m_child; }

    // A drop holding these file and folder items (what dropEvent hands on).
    QCoro::Task<> receive(QList<DroppedItem> items);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void dragging(bool on);

    QWidget *m_child;
    OnDrop m_onDrop;
    std::function<void(const QString &)> m_onError;
    std::function<void(bool)> m_onDragging;
    bool m_enabled = true;
    bool m_receiving = false;
    Generation m_drops; // turning drops off lapses one being read
};

} // namespace ruvo
