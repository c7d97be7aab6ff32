/*
 * Draws small workspace motions: a control that shrinks while pressed, a list row that fades in
 * and rises into place, and a bar that grows when its item is selected. Each of them owns a
 * QVariantAnimation whose value changes drive the painting: through a graphics effect for the
 * press, through a picture of the row for the arrival, and directly in the bar's own paint event.
 * Press and arrival work from outside, as event filters on widgets that know nothing of them. An
 * arrival must first be resolved, which starts it, and only then be given a row, because a row is
 * taken only while the animation runs.
 */
#include "kit/ui/workspace_motion_effects.h"

#include "kit/theme/workspace_motion.h"
#include "kit/ui/platform_scope.h"
#include "platform/platform_settings.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace ruvo {

namespace {

QVariantAnimation *makeAnimation(QObject *parent, qreal start)
{
    // Start and end are equal, so the current value reads `start` before the first real run.
    auto *anim = new QVariantAnimation(parent);
    anim->setEasingCurve(ruvoCurve());
    anim->setStartValue(start);
    anim->setEndValue(start);
    return anim;
}

// Moves the animation from where it is now to `target` over the workspace duration.
void animateTo(QVariantAnimation *anim, qreal from, qreal target, const platform::PlatformSettings *settings)
{
    // The caller passes the value shown now as `from`, so a reversal halfway does not jump: a
    // scale caught at 0.98 goes back from 0.98, over the full duration again.
    anim->stop();
    anim->setStartValue(from);
    anim->setEndValue(target);
    const int ms = int(workspaceMotionDuration(settings).count());
    anim->setDuration(ms);
    if (ms == 0) {
        anim->setCurrentTime(0); // a zero-length animation shows its end value at once
        return;
    }
    anim->start();
}

// The widget's scale effect, shared by the effects on it: setting another would delete the one
// a SoftPress or an earlier effect holds.
ScaleEffect *scaleEffectOf(QWidget *w)
{
    // An effect of another class fails the cast and is replaced below, and QWidget deletes the
    // effect it held before.
    if (auto *existing = qobject_cast<ScaleEffect *>(w->graphicsEffect()))
        return existing;
    auto *effect = new ScaleEffect(w);
    w->setGraphicsEffect(effect);
    return effect;
}

// Keeps one connection to the reduced-motion changes of the settings last found.
template <typename Slot>
void watchReducedMotion(platform::PlatformSettings *settings, QPointer<platform::PlatformSettings> &watched,
                        QMetaObject::Connection &connection, QObject *context, Slot slot)
{
    // Covers null on both sides as well. Otherwise the old connection goes before a new one is
    // made, so the slot never runs twice for one change; null settings just leave nothing
    // connected.
    if (settings == watched)
        return;
    QObject::disconnect(connection);
    watched = settings;
    if (settings)
        connection = QObject::connect(settings, &platform::PlatformSettings::reducedMotionChanged, context, slot);
}

// The part of the row its parents show.
QRect shownPart(const QWidget *row)
{
    if (!row->isVisible())
        return {};
    QRect shown = row->rect();
    QPoint offset(0, 0);
    for (const QWidget *w = row; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= QRect(-offset, w->parentWidget()->size());
    }
    return shown;
}

} // namespace

// ---- ScaleEffect ------------------------------------------------------------------------------

void ScaleEffect::setScale(qreal scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    update();
}

void ScaleEffect::draw(QPainter *painter)
{
    // At full size the source is drawn directly, without the detour through a pixmap and its
    // smoothing.
    if (m_scale == 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (px.isNull())
        return;
    // The size in logical units keeps the centre right on high-density screens, where the pixmap
    // has more pixels than the widget has units.
    const QRectF r(offset, px.deviceIndependentSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling between the two translations leaves the centre where it is: at 0.96, a control 100
    // wide is drawn from 2 to 98.
    painter->translate(r.center());
    painter->scale(m_scale, m_scale);
    painter->translate(-r.center());
    painter->drawPixmap(offset, px);
    painter->restore();
}

// ---- WorkspacePress ---------------------------------------------------------------------------

WorkspacePress *WorkspacePress::attach(QWidget *target, qreal pressedScale, bool enabled)
{
    // The target becomes the parent and deletes the object, so the caller need not keep or free
    // the result.
    return new WorkspacePress(target, pressedScale, enabled);
}

WorkspacePress::WorkspacePress(QWidget *target, qreal pressedScale, bool enabled)
    : QObject(target), m_target(target), m_pressedScale(pressedScale), m_enabled(enabled)
{
    // The effect belongs to the widget, not to this object. Without one, the animation changes
    // nothing and currentScale() counts the control as full size.
    m_effect = scaleEffectOf(target);
    m_anim = makeAnimation(this, 1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_effect)
            m_effect->setScale(v.toReal());
    });
    target->installEventFilter(this);
}

qreal WorkspacePress::targetScale() const
{
    const bool shrink = m_pressed && m_enabled && !reducedMotionAt(m_target);
    return shrink ? m_pressedScale : 1.0;
}

qreal WorkspacePress::currentScale() const { return m_effect ? m_effect->scale() : 1.0; }

void WorkspacePress::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Forgetting the press here, and ignoring new ones while disabled, means that enabling again
    // under a held button does not shrink the control; it takes another press.
    if (!enabled)
        m_pressed = false;
    retarget();
}

void WorkspacePress::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    // Reduced motion turned on in the middle of a press returns the control to full size.
    if (pressed)
        watchReducedMotion(platformSettingsOf(m_target), m_watched, m_watch, this, [this] { retarget(); });
    retarget();
}

void WorkspacePress::retarget()
{
    const qreal target = targetScale();
    const bool running = m_anim->state() == QAbstractAnimation::Running;
    // While running, what counts is where the animation is heading, not the scale it is passing
    // through; at rest, it is the scale shown. Without this check a repeated call with the same
    // target would start the animation over.
    if (running ? m_anim->endValue().toReal() == target : currentScale() == target)
        return;
    animateTo(m_anim, currentScale(), target, platformSettingsOf(m_target));
}

bool WorkspacePress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends this in place of a second press, so the second click of a double click shrinks
        // the control too.
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (m_enabled)
                setPressed(true);
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        // From here on, these are the cases in which the release may never reach the control;
        // without them it could stay shrunk.
        case QEvent::UngrabMouse:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            setPressed(false);
            break;
        case QEvent::EnabledChange:
            if (!m_target->isEnabled())
                setPressed(false);
            break;
        default:
            break;
        }
    }
    // Events are only observed: the control still handles its own clicks.
    return false;
}

// ---- WorkspaceArrival -------------------------------------------------------------------------

WorkspaceArrival::WorkspaceArrival(QObject *parent, platform::PlatformSettings *settings)
    : QObject(parent), m_anim(makeAnimation(this, 1.0)), m_settings(settings)
{
    m_anim->setDuration(int(kMotionStandard.count()));
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] {
        if (m_row) {
            // The list may scroll between two steps, which brings other parts of the row into view
            // than the picture holds.
            if (m_stale || shownPart(m_row) != m_shown)
                takePicture();
            m_row->update();
        }
        emit changed();
    });
    // The last frame comes while the animation still runs: its end (or a jump to it) is told too,
    // so what draws the row for the arrival can let go of it.
    connect(m_anim, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
        if (state != QAbstractAnimation::Stopped)
            return;
        // The row is released before the signal, so whoever listens already finds it painting
        // itself.
        letGo();
        emit changed();
    });
}

WorkspaceArrival::~WorkspaceArrival() { letGo(); }

platform::PlatformSettings *WorkspaceArrival::settings() const
{
    if (m_settings)
        return m_settings;
    // This does not help resolve(), which asks before any row is held; without settings given at
    // construction, the parent widget decides there.
    if (m_row)
        return platformSettingsOf(m_row);
    return qobject_cast<QWidget *>(parent()) ? platformSettingsOf(static_cast<QWidget *>(parent())) : nullptr;
}

void WorkspaceArrival::resolve(const std::function<bool()> &shouldAnimate)
{
    // The question is put once in the object's life, and a "no" is final too: later calls cannot
    // start the arrival again. An empty function counts as "no", and value() then stays at 1.
    if (m_asked)
        return;
    m_asked = true;
    const bool animate = shouldAnimate && shouldAnimate();
    platform::PlatformSettings *motion = settings();
    if (!animate || RuvoMotion::reduced(motion))
        return;
    // Reduced motion turned on while the row is arriving settles it at once.
    watchReducedMotion(motion, m_watchedSettings, m_watch, this, [this](bool on) {
        if (on)
            settle();
    });
    m_anim->stop();
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(kMotionStandard.count()));
    // The curve shapes opacity and rise, so the controller itself runs linearly.
    m_anim->setEasingCurve(QEasingCurve::Linear);
    m_anim->start();
}

bool WorkspaceArrival::isRunning() const { return m_anim->state() == QAbstractAnimation::Running; }

qreal WorkspaceArrival::value() const
{
    const QVariant v = m_anim->currentValue();
    return v.isValid() ? v.toReal() : 1.0;
}

qreal WorkspaceArrival::opacity() const { return ruvoCurveAt(value()); }

// Goes from kRise down to 0: when the curve has reached 0.75, the row stands a quarter of kRise
// below its place.
qreal WorkspaceArrival::offsetY() const { return (1.0 - ruvoCurveAt(value())) * kRise; }

void WorkspaceArrival::settle()
{
    // Jumping to the end first makes value() read 1 afterwards. A bare stop() would leave it at
    // the frame reached, say 0.4, with the opacity and offset of that moment.
    if (m_anim->state() == QAbstractAnimation::Running)
        m_anim->setCurrentTime(m_anim->duration());
    m_anim->stop();
}

void WorkspaceArrival::drawOn(QWidget *row)
{
    if (row == m_row)
        return;
    letGo();
    if (!row || !isRunning())
        return;
    m_row = row;
    watch(row);
    // Taken at the next step, once the row stands where the list puts it.
    m_stale = true;
    // No picture exists yet, so this paint leaves the row blank until the first step instead of
    // flashing it at full opacity.
    row->update();
}

void WorkspaceArrival::watch(QObject *object)
{
    // Every widget below the row is filtered, since each gets paint events of its own. Children
    // that are not widgets, such as layouts, are passed over.
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    m_watched.append(object);
    for (QObject *child : object->children())
        watch(child);
}

void WorkspaceArrival::letGo()
{
    // Widgets deleted during the arrival have become null here. Calling this again with nothing
    // held does nothing.
    for (const QPointer<QObject> &o : std::as_const(m_watched))
        if (o)
            o->removeEventFilter(this);
    m_watched.clear();
    m_picture = QPixmap();
    m_pictureRect = m_shown = QRect();
    // The filters are gone and m_row is null before the update, so the row's next paint is its own
    // again.
    if (QWidget *row = std::exchange(m_row, nullptr))
        row->update();
}

void WorkspaceArrival::takePicture()
{
    // Cleared before rendering, so that a change the rendering itself brings about, such as a
    // resize, marks the picture stale again for the next step.
    m_stale = false;
    m_shown = shownPart(m_row);
    // Lowered, the part that shows holds what stands up to the rise above it. Only that is
    // drawn, however tall the row (a very long message).
    const QRect source = m_shown.adjusted(0, -int(std::ceil(kRise)), 0, 0) & m_row->rect();
    m_pictureRect = source;
    if (source.isEmpty())
        return;
    const qreal dpr = m_row->devicePixelRatioF();
    // Counted in device pixels: a part of 200 by 50 at a ratio of 1.5 needs 300 by 75. The pixmap
    // is used again while size and ratio stay the same.
    const QSize pixels = (QSizeF(source.size()) * dpr).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(dpr);
    }
    // Wipes the previous picture. The render flags leave out the window background, so spots the
    // row does not paint stay transparent.
    m_picture.fill(Qt::transparent);
    // render() sends paint events through this object's own filter, which would swallow them and
    // leave the picture empty; the flag lets them pass.
    m_rendering = true;
    m_row->render(&m_picture, QPoint(), QRegion(source), QWidget::DrawChildren);
    m_rendering = false;
}

bool WorkspaceArrival::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_row)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        if (m_rendering)
            return false;
        // The row's picture holds its children: they do not paint over it on their own.
        if (watched == m_row)
            paintRow(static_cast<QPaintEvent *>(event)->region());
        return true;
    case QEvent::ChildAdded:
        // A control made while the row arrives is drawn with it too.
        watch(static_cast<QChildEvent *>(event)->child());
        m_stale = true;
        return false;
    // The picture is kept from frame to frame: what changes the row's looks takes a new one. (A
    // change inside a part of it that keeps its size shows when the row settles.)
    case QEvent::Resize:
    case QEvent::ChildRemoved:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        // Only marked here: the animation's next step takes the new picture, and the widget still
        // receives the event.
        m_stale = true;
        return false;
    default:
        return false;
    }
}

void WorkspaceArrival::paintRow(const QRegion &exposed)
{
    const qreal e = opacity();
    if (e <= 0 || m_picture.isNull() || m_pictureRect.isEmpty())
        return;
    const QPointF at(m_pictureRect.left(), m_pictureRect.top() + offsetY());
    // The offset is fractional, so the rectangle is rounded outwards: a top at 24.5 counts from
    // 24.
    if (!exposed.intersects(QRectF(at, m_pictureRect.size()).toAlignedRect()))
        return;
    // This runs within the row's paint event, where a QPainter may be opened on the widget.
    QPainter p(m_row);
    p.setOpacity(e);
    p.drawPixmap(at, m_picture);
}

// ---- WorkspaceSelectionIndicator --------------------------------------------------------------

WorkspaceSelectionIndicator::WorkspaceSelectionIndicator(QWidget *parent, Qt::Orientation axis, qreal length,
                                                         qreal thickness)
    : QWidget(parent), m_anim(makeAnimation(this, 0.0)), m_axis(axis), m_length(length), m_thickness(thickness)
{
    // Clicks on the bar go to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void WorkspaceSelectionIndicator::setSelected(bool selected)
{
    const qreal target = selected ? 1.0 : 0.0;
    // The first call sets the state without motion: an item created as selected shows its full bar
    // at once, and only later changes animate.
    if (!m_initialised) {
        m_initialised = true;
        m_selected = selected;
        m_anim->setStartValue(target);
        m_anim->setEndValue(target);
        m_anim->setDuration(0);
        m_anim->setCurrentTime(0);
        update();
        return;
    }
    if (selected == m_selected)
        return;
    m_selected = selected;
    animateTo(m_anim, value(), target, platformSettingsOf(this));
    update();
}

void WorkspaceSelectionIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

qreal WorkspaceSelectionIndicator::value() const
{
    const QVariant v = m_anim->currentValue();
    return v.isValid() ? v.toReal() : 0.0;
}

QSize WorkspaceSelectionIndicator::sizeHint() const
{
    // Rounded up so that a fractional bar fits: 2.5 thick and 16.5 long asks for 3 by 17.
    const int l = int(std::ceil(m_length)), t = int(std::ceil(m_thickness));
    return m_axis == Qt::Vertical ? QSize(t, l) : QSize(l, t);
}

void WorkspaceSelectionIndicator::paintEvent(QPaintEvent *)
{
    const qreal v = value();
    if (v <= 0 || !m_color.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // QPainter takes an opacity from 0 to 1, while an easing curve may overshoot. The length below
    // is not clamped and would follow it.
    p.setOpacity(std::clamp(v, 0.0, 1.0));
    // The bar starts at 60% of its length and grows from its centre: a length of 20 is drawn as 16
    // when v is 0.5.
    const qreal len = m_length * (0.6 + 0.4 * v);
    const QPointF c = QRectF(rect()).center();
    const QRectF bar = m_axis == Qt::Vertical ? QRectF(c.x() - m_thickness / 2, c.y() - len / 2, m_thickness, len)
                                              : QRectF(c.x() - len / 2, c.y() - m_thickness / 2, len, m_thickness);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(bar, 3, 3);
}

} // namespace ruvo
