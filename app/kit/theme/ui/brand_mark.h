#pragma once
// The product mark, drawn in code in any colour, carrying the inbox signal in its slot:
// RuvoBrandMark alone, RuvoMark on a rounded desk-coloured tile.

#include "kit/theme/slot_state.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QPainter;

namespace ruvo {

// The mark's outline in a unit square (x right, y down).
const QPainterPath &ruvoBrandPath();
// The slot bar's rectangle in the unit square.
QRectF ruvoBrandSlot();

// Paints the mark into `box`: the contour in `mark`, and the slot bar for lit (filled with
// `signal`, edged with `signalEdge` when that is not transparent) and ember (outlined in `signal`).
void paintRuvoBrand(QPainter &p, const QRectF &box, const QColor &mark, SlotState state, const QColor &signal,
                    const QColor &signalEdge);

class RuvoBrandMark : public QWidget {
    Q_OBJECT
public:
    explicit RuvoBrandMark(qreal size, const QColor &colour, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    void setMarkSize(qreal size);
    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);
    SlotState slotState() const { return m_state; }
    void setSlotState(SlotState state);
    // With a label the mark is announced as an image with that label; without, it says nothing.
    QString label() const { return m_label; }
    void setLabel(const QString &label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    qreal m_size;
    QColor m_colour;
    QString m_label;
    SlotState m_state = SlotState::off;
    QColor m_signal, m_edge; // as last painted
};

class RuvoMark : public QWidget {
    Q_OBJECT
public:
    explicit RuvoMark(qreal size, SlotState state = SlotState::off, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    void setMarkSize(qreal size);
    SlotState slotState() const { return m_state; }
    void setSlotState(SlotState state);
    qreal cornerRadius() const { return 0.24 * m_size; }
    qreal innerSize() const { return 0.57 * m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    qreal m_size;
    SlotState m_state;
};

} // namespace ruvo
