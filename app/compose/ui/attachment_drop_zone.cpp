/*
 * Stacks a drop surface and an overlay over one child and keeps both in step with whether files
 * can be taken now. State changes end in refresh(), which works out isAccepting(), switches the
 * surface and passes the drag state to showOverlay(). That sets the accessible text and leaves the
 * opacity to fadeOverlay(), whose animation writes m_opacity, the value the overlay paints with. A
 * drop under way carries a guard from m_drops, which lapses when the controller or the enabled
 * switch changes.
 */
#include "compose/ui/attachment_drop_zone.h"

#include "compose/attachment_drafts.h"
#include "compose/ui/file_drop_surface.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

constexpr int kFadeMs = 140;

// The overlay: lets every pointer event through and paints the box, icon and texts at the zone's
// opacity.
class DropOverlay : public QWidget {
public:
    // Keeps a pointer to the zone's own opacity and reads it at each paint, so the animation only
    // has to change that value and call update().
    DropOverlay(QString label, const qreal *opacity, QWidget *parent)
        : QWidget(parent), m_label(std::move(label)), m_opacity(opacity)
    {
        setObjectName(QStringLiteral("attachmentDropOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QString title() const { return QStringLiteral("Add files to %1").arg(m_label); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (*m_opacity <= 0)
            return;
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(*m_opacity);
        const QRectF box = QRectF(rect()).adjusted(10, 10, -10, -10);
        QColor fill = ctx.ruvo().surface;
        fill.setAlphaF(0.96);
        QPainterPath path;
        // Half the 1.5 pen width, so the border lies fully inside the box.
        path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
        p.fillPath(path, fill);
        p.setPen(QPen(ctx.ruvo().accent, 1.5));
        p.drawPath(path);

        const QRectF inner = box.adjusted(20, 20, -20, -20);
        QFont titleFont = ctx.type().paneTitle.font();
        titleFont.setPixelSize(18);
        const QFont bodyFont = ctx.type().body.font();
        const QFontMetricsF titleMetrics(titleFont), bodyMetrics(bodyFont);
        // A font sized in points reports a pixel size of -1; the line height then comes from its
        // metrics.
        const qreal bodyLine = bodyFont.pixelSize() > 0 ? bodyFont.pixelSize() * 1.6 : bodyMetrics.height() * 1.6;
        // The sum of the steps that y takes below, and it must change with them. With a title 22
        // high and body lines of 24 it is 34 + 12 + 22 + 8 + 48 = 124, so the icon starts 62 above
        // the centre.
        const qreal total = 34 + 12 + titleMetrics.height() + 8 + 2 * bodyLine;
        qreal y = inner.center().y() - total / 2;
        p.drawImage(QPointF(inner.center().x() - 17 - 2.5, y - 2.5),
                    renderRuvoGlyph(RuvoGlyph::attach, ctx.ruvo().accent, QSizeF(34, 34), devicePixelRatioF()));
        y += 34 + 12;
        p.setFont(titleFont);
        p.setPen(ctx.ruvo().ink);
        p.drawText(QRectF(inner.left(), y, inner.width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                   titleMetrics.elidedText(title(), Qt::ElideRight, inner.width()));
        y += titleMetrics.height() + 8;
        p.setFont(bodyFont);
        p.setPen(ctx.ruvo().inkMuted);
        for (const QString &line :
             {QStringLiteral("Up to 5 files · 100 MB each"), QStringLiteral("Review them before you send.")}) {
            p.drawText(QRectF(inner.left(), y, inner.width(), bodyLine), Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += bodyLine;
        }
    }

private:
    QString m_label;
    const qreal *m_opacity;
};

} // namespace

AttachmentDropZone::AttachmentDropZone(AttachmentDraftController *controller, QWidget *child, QString targetLabel,
                                       QWidget *parent)
    : QWidget(parent), m_label(std::move(targetLabel))
{
    setObjectName(QStringLiteral("attachmentDropZone"));
    m_surface = new FileDropSurface(child, this);
    m_overlay = new DropOverlay(m_label, &m_opacity, this);
    m_overlay->hide();
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    // When a fade out reaches 0, both tests in the handler fail and the overlay is hidden, so no
    // separate handler for the end is needed.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toReal();
        // Shown from the first frame of a fade in, so it can be announced as it starts.
        m_overlay->setVisible(m_opacity > 0 || m_fade->endValue().toReal() > 0);
        m_overlay->update();
    });

    m_surface->setOnDragging([this](bool on) {
        if (isVisible())
            setDragging(on);
    });
    m_surface->setOnError([this](const QString &text) {
        if (isActive() && m_controller)
            m_controller->reportDropError(text);
    });
    m_surface->setOnDrop([this](AttachableFiles files) -> QCoro::Task<> {
        if (!isActive() || !m_controller)
            co_return;
        const QPointer<AttachmentDraftController> controller = m_controller;
        // The upload may outlast the state it began in. This guard holds only while no switch has
        // happened, the zone is active and the controller is the one that received the files;
        // addFiles() gets it as its test for going on.
        const Guard dropped =
            m_drops.current(this).also([this, controller] { return isActive() && m_controller == controller; });
        setDragging(false);
        AttachmentDraftController::IsCurrent current = [dropped] { return dropped.isCurrent(); };
        QCoro::Task<> adding = controller->addFiles(std::move(files), std::move(current));
        co_await std::move(adding);
    });
    // Comes last because it calls refresh(), which needs the surface, the overlay and the
    // animation.
    setController(controller);
}

// A zone outside any route counts as being on the current one.
bool AttachmentDropZone::isActive() const
{
    if (!isVisible() || !m_enabled)
        return false;
    const Route *route = Route::of(this);
    return !route || route->isCurrent();
}

bool AttachmentDropZone::isAccepting() const { return isActive() && m_controller && !m_controller->busy(); }

void AttachmentDropZone::setController(AttachmentDraftController *controller)
{
    // The listener test matters for a null controller: it equals the initial m_controller, but the
    // first call from the constructor must still go on to refresh().
    if (m_controller == controller && m_listener.isActive())
        return;
    m_controller = controller;
    m_listener = controller ? controller->listen(this, [this] { refresh(); }) : ChangeNotifier::Listener();
    m_drops.invalidate();
    setDragging(false);
    // Needed besides setDragging(), which returns early when nothing was being dragged.
    refresh();
}

void AttachmentDropZone::setZoneEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    m_drops.invalidate();
    setDragging(false);
    refresh();
}

void AttachmentDropZone::setDragging(bool on)
{
    if (m_dragging == on)
        return;
    m_dragging = on;
    refresh();
}

void AttachmentDropZone::refresh()
{
    m_surface->setDropEnabled(isAccepting());
    showOverlay(isAccepting() && m_dragging);
}

void AttachmentDropZone::showOverlay(bool shown)
{
    const qreal target = shown ? 1.0 : 0.0;
    // The accessible name doubles as the record of whether the overlay was shown, so repeated
    // refreshes during one drag announce it once.
    const bool wasShown = m_overlay->accessibleName().size() > 0;
    // Hidden, assistive technology does not find it; shown, it is announced.
    m_overlay->setAccessibleName(shown ? QStringLiteral("Drop files into %1. Files remain in your draft.").arg(m_label)
                                       : QString());
    fadeOverlay(shown, target);
    if (shown && !wasShown)
        announceAlert(m_overlay);
}

void AttachmentDropZone::fadeOverlay(bool shown, qreal target)
{
    // A fade already heading for the target is left alone; restarting it at each refresh would
    // stretch it out.
    if (m_fade->endValue().isValid() && m_fade->endValue().toReal() == target
        && m_fade->state() == QAbstractAnimation::Running)
        return;
    m_fade->stop();
    if (m_opacity == target)
        return;
    // With reduced motion, or while hidden, the end state is set at once.
    if (reducedMotionAt(this) || !isVisible()) {
        m_opacity = target;
        m_overlay->setVisible(shown);
        m_overlay->update();
        return;
    }
    m_overlay->show();
    m_overlay->raise();
    // Starts from the present opacity, so a fade in turned back at 0.4 runs from 0.4 to 0 without
    // a jump.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

void AttachmentDropZone::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages these two; they get the full size here, with the overlay kept on top.
    m_surface->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void AttachmentDropZone::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each show looks the navigator up again, as the zone may have moved; dropping the old
    // connection first prevents a second one from piling up.
    QObject::disconnect(m_routes);
    if (Navigator *navigator = Navigator::of(this))
        m_routes = connect(navigator, &Navigator::routesChanged, this, [this] {
            if (!isActive())
                setDragging(false);
            refresh();
        });
    refresh();
}

void AttachmentDropZone::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The zone no longer counts as visible here, so isActive() is false and refresh() switches the
    // surface off.
    setDragging(false);
    refresh();
}

} // namespace ruvo
