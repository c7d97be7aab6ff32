#pragma once
// An indeterminate progress ring: a three-quarter arc turning once a second, in the accent colour
// of the nearest theme. It turns only while shown.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;
class QProgressBar;
class QVariantAnimation;

namespace ruvo {

class RuvoBusyRing : public QWidget {
    Q_OBJECT
public:
    explicit RuvoBusyRing(qreal size = 24, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The ring as an icon at one turning angle (degrees), for buttons that show their work.
    static QIcon icon(qreal size, qreal angle, const QColor &colour);
    // Paints the ring into box at one turning angle.
    static void paint(QPainter &p, const QRectF &box, qreal angle, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal m_size;
    QVariantAnimation *m_spin;
};

// The 2 px indeterminate line under a header or over a list. keepSpace: the line keeps its height
// while hidden, so the content below does not jump when it shows.
QProgressBar *progressLine(QWidget *parent, const QString &name, bool keepSpace = false);

} // namespace ruvo
