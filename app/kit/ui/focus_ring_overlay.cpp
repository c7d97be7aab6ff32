#include "kit/ui/focus_ring_overlay.h"

#include "kit/theme/ui/theme_host.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace ruvo {

namespace {

// A child of the target drawn over it, hidden until the target takes the focus.
class FocusRingOverlay : public QWidget {
public:
    explicit FocusRingOverlay(QWidget *target) : QWidget(target)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Covers the target and shows when its focus came from the keyboard.
    void showForFocus()
    {
        QWidget *target = parentWidget();
        setGeometry(target->rect());
        setVisible(target->window()->testAttribute(Qt::WA_KeyboardFocusChange));
        // Above whatever the target made since.
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(RuvoContext::of(this).ruvo().emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

// Watches the target; the ring itself is made only when the target first takes the focus.
class RingFollower : public QObject {
public:
    explicit RingFollower(QWidget *target) : QObject(target), m_target(target)
    {
        setObjectName(QStringLiteral("focusRingFollower"));
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_target)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!m_ring)
                m_ring = new FocusRingOverlay(m_target);
            m_ring->showForFocus();
            break;
        case QEvent::FocusOut:
            if (m_ring)
                m_ring->hide();
            break;
        case QEvent::Resize:
            if (m_ring)
                m_ring->setGeometry(m_target->rect());
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *m_target;
    QPointer<FocusRingOverlay> m_ring;
};

} // namespace

void ringOnFocus(QWidget *target)
{
    if (!target->findChild<QObject *>(QStringLiteral("focusRingFollower"), Qt::FindDirectChildrenOnly))
        new RingFollower(target);
}

} // namespace ruvo
