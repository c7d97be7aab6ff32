#pragma once
// A drop surface over a whole conversation or thread pane: while files are dragged over it, a
// full-size overlay says where they go; dropped files join the draft's attachment controller,
// which uploads them. It takes drops only while its page is the current route and the
// controller is not busy.

#include "base/guard.h"
#include "base/notifier.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace ruvo {

class AttachmentDraftController;
class FileDropSurface;

class AttachmentDropZone : public QWidget {
    Q_OBJECT
public:
    AttachmentDropZone(AttachmentDraftController *controller, QWidget *child, QString targetLabel,
                       QWidget *parent = nullptr);

    void setController(AttachmentDraftController *controller);
    void setZoneEnabled(bool enabled);
    bool isActive() const;
    bool isAccepting() const;
    bool isDragging() const { return m_dragging; }
    // The overlay's opacity now (0 hidden, 1 shown).
    qreal overlayOpacity() const { return m_opacity; }
    FileDropSurface *surface() const { return m_surface; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void setDragging(bool on);
    void showOverlay(bool shown);
    void fadeOverlay(bool shown, qreal target);

    QPointer<AttachmentDraftController> m_controller;
    ChangeNotifier::Listener m_listener;
    QString m_label;
    bool m_enabled = true;
    bool m_dragging = false;
    Generation m_drops; // a new controller or switch lapses drops under way
    FileDropSurface *m_surface;
    QWidget *m_overlay;
    QVariantAnimation *m_fade;
    qreal m_opacity = 0;
    QMetaObject::Connection m_routes;
};

} // namespace ruvo
