/*
 * Keeps a card's fixed height in step with its content, which is placed by hand rather than by a
 * layout. A new content, a layout request or a new width leads to retarget(), which measures the
 * target, gives the content its full height at once, and then animates or sets the card's own
 * height.
 */
#include "kit/ui/soft_card.h"

#include "kit/theme/ui/widget_look.h"
#include "kit/ui/platform_scope.h"

#include <QEvent>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>

namespace ruvo {

SoftCard::SoftCard(QWidget *parent) : QFrame(parent), m_anim(new QVariantAnimation(this))
{
    setSurface(this, Surface::soft);
    m_anim->setDuration(kDurationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Values arriving while the animation is stopped are ignored, so setting new start and end
        // values can't move the card.
        if (m_anim->state() == QAbstractAnimation::Running)
            setFixedHeight(v.toInt());
    });
    // Measured afresh, in case the content's height no longer matches the end value.
    connect(m_anim, &QVariantAnimation::finished, this, [this] { setFixedHeight(targetHeight()); });
    setFixedHeight(2 * kPadding);
}

void SoftCard::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    // The previous content is only hidden: it stays a child of the card and isn't deleted.
    if (m_content)
        m_content->hide();
    m_content = content;
    if (content) {
        if (content->parentWidget() != this)
            content->setParent(this);
        placeContent();
        content->show();
    }
    retarget(true);
}

bool SoftCard::isAnimating() const { return m_anim->state() == QAbstractAnimation::Running; }

int SoftCard::targetHeight() const
{
    if (!m_content)
        return 2 * kPadding;
    const int inner = std::max(0, width() - 2 * kPadding);
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : -1;
    // A negative answer means no height for this width, so the size hint decides. Content 100 high
    // gives 148 with the padding; no content gives 48.
    if (h < 0)
        h = m_content->sizeHint().height();
    h = std::max(h, m_content->minimumSizeHint().height());
    return h + 2 * kPadding;
}

void SoftCard::placeContent()
{
    if (!m_content)
        return;
    const int inner = std::max(0, width() - 2 * kPadding);
    m_content->setGeometry(kPadding, kPadding, inner, targetHeight() - 2 * kPadding);
}

void SoftCard::retarget(bool animate)
{
    const int target = targetHeight();
    placeContent();
    if (target == height() && !isAnimating())
        return;
    if (!animate || !isVisible() || reducedMotionAt(this)) {
        m_anim->stop();
        setFixedHeight(target);
        return;
    }
    // Repeated layout requests for the same target let the running animation go on instead of
    // restarting its 220 ms.
    if (isAnimating() && m_anim->endValue().toInt() == target)
        return;
    m_anim->stop();
    // Starts from the present height, so a target that changes midway causes no jump.
    m_anim->setStartValue(height());
    m_anim->setEndValue(target);
    m_anim->start();
}

bool SoftCard::event(QEvent *e)
{
    // The content is placed by hand, so its size changes arrive here as layout requests.
    if (e->type() == QEvent::LayoutRequest)
        retarget(true);
    return QFrame::event(e);
}

void SoftCard::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    // The animation's own height steps also arrive here. Only a new width retargets without
    // animation; doing so on each step would stop the animation.
    if (e->size().width() != m_lastWidth) {
        m_lastWidth = e->size().width();
        retarget(false);
    } else {
        placeContent();
    }
}

} // namespace ruvo
