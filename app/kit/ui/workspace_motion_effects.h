#pragma once
// Small motion effects on the standard duration and curve (workspace_motion.h): a control that
// shrinks while pressed, a row that rises and fades in once on arrival, and the bar that marks
// the selected row of a navigation list. Under reduced motion nothing moves.

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace ruvo {

namespace platform {
class PlatformSettings;
}

// Draws a widget (and its children) scaled about its centre.
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_scale = 1;
};

// Shrinks a control slightly while the pointer is down on it. It only watches raw pointer events,
// so the control's own clicks behave as without it. Reduced motion is read from the settings the
// control finds (platform_scope.h).
class WorkspacePress : public QObject {
    Q_OBJECT
public:
    // Attaches to `target` (the effect lives as long as the target).
    static WorkspacePress *attach(QWidget *target, qreal pressedScale, bool enabled = true);

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isPressed() const { return m_pressed; }
    qreal pressedScale() const { return m_pressedScale; }
    // The scale being approached, and the scale drawn now.
    qreal targetScale() const;
    qreal currentScale() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WorkspacePress(QWidget *target, qreal pressedScale, bool enabled);
    void setPressed(bool pressed);
    void retarget();

    QPointer<QWidget> m_target;
    QPointer<ScaleEffect> m_effect;
    QVariantAnimation *m_anim = nullptr;
    QPointer<platform::PlatformSettings> m_watched;
    QMetaObject::Connection m_watch;
    qreal m_pressedScale;
    bool m_enabled;
    bool m_pressed = false;
};

// A newly arrived row rises 6 pixels and fades in, once. Painted lists use it per row (value,
// opacity, offsetY); a widget row is drawn for it with drawOn(). Reduced motion is read from the
// settings given, else from those found for the row or the parent widget.
class WorkspaceArrival : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kRise = 6;

    explicit WorkspaceArrival(QObject *parent = nullptr, platform::PlatformSettings *settings = nullptr);
    ~WorkspaceArrival() override;

    // Decides once: asks shouldAnimate exactly once, and animates when it says yes and motion is
    // not reduced. Later calls do nothing, so rebuilding the same row never replays the arrival.
    void resolve(const std::function<bool()> &shouldAnimate);
    bool asked() const { return m_asked; }
    bool isRunning() const;

    qreal value() const; // 0 at the start, 1 settled
    qreal opacity() const;
    qreal offsetY() const;

    // While the arrival runs, `row` is drawn for it, children included: what of the row shows
    // (and up to the 6 px it rises from), as one picture faded and lowered within the row's own
    // rect. The picture is taken again only when the row changes size, what it holds or where it
    // shows; each frame repaints that row alone from it. The end of the arrival, or another row
    // (null included), lets go of it and it paints as it stands.
    void drawOn(QWidget *row);
    QWidget *drawnOn() const { return m_row; }

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void settle();
    platform::PlatformSettings *settings() const;
    void watch(QObject *object);
    void letGo();
    void takePicture();
    void paintRow(const QRegion &exposed);

    QVariantAnimation *m_anim;
    QPointer<QWidget> m_row;
    // The row and everything in it: their own paints wait while the row is drawn as one picture.
    QList<QPointer<QObject>> m_watched;
    bool m_rendering = false;
    // The picture of the row, what of the row it holds, the part of the row shown when it was
    // taken, and whether the row changed since.
    QPixmap m_picture;
    QRect m_pictureRect;
    QRect m_shown;
    bool m_stale = false;
    QPointer<platform::PlatformSettings> m_settings;
    QPointer<platform::PlatformSettings> m_watchedSettings;
    QMetaObject::Connection m_watch;
    bool m_asked = false;
};

// The small bar that marks the selected row of a navigation list. It grows from 60% to full
// length while it fades in, and shrinks and fades out when deselected (at once under reduced
// motion).
class WorkspaceSelectionIndicator : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceSelectionIndicator(QWidget *parent = nullptr, Qt::Orientation axis = Qt::Vertical,
                                         qreal length = 26, qreal thickness = 3);

    // The first call sets the value without animating; later changes animate.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    qreal value() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_anim;
    Qt::Orientation m_axis;
    qreal m_length;
    qreal m_thickness;
    QColor m_color;
    bool m_selected = false;
    bool m_initialised = false;
};

} // namespace ruvo
