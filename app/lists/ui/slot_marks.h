#pragma once
// The marks that carry the inbox slot signal: the tray glyph, the brand mark with its ember rim
// and the count badge, painted from the theme's signal colours; SlotFade cross-fades a mark when
// its state changes and SlotBadgePop pops a badge whose count grew.

#include "base/clock.h"
#include "kit/theme/slot_state.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class QVariantAnimation;
class QWidget;

namespace ruvo {

struct RuvoTokens;
struct RuvoType;

namespace platform {
class PlatformSettings;
}

// The cross-fade's length for a change to `next`: 160 ms to lit, 240 to ember, 400 to dark or
// off; 120 whatever the state under reduced motion.
Millis slotFadeDuration(SlotState next, bool reducedMotion);
// The badge's text: the count, "99+" from 100.
QString slotBadgeText(qint64 count);

// The tray of lit and ember, centred as a square in area: the tray in `color` (filled when
// selected), the slot filled (lit) or outlined (ember) in `signal`; a lit slot gets a 1-pixel ring
// in `cut` unless it is transparent.
void paintSlotTray(QPainter &p, const QRectF &area, SlotState state, const QColor &color, bool selected,
                   const QColor &signal, const QColor &cut = Qt::transparent);
// The tray glyph for any state: the inbox icon for off and dark, the slot tray otherwise.
void paintSlotTrayGlyph(QPainter &p, const QRectF &area, SlotState state, const QColor &color, bool selected,
                        const QColor &signal, const QColor &cut = Qt::transparent);
// The brand mark with the signal: lit lights the slot, ember rings it, dark and off are plain.
void paintSlotRMark(QPainter &p, const QRectF &box, SlotState state, const QColor &color, const QColor &signal,
                    const QColor &signalEdge);

// The count badge's box size (16 tall, 18 when large; at least square; 5 of padding each side).
QSizeF slotBadgeSize(qint64 count, bool large, const RuvoType &type);
// Paints the badge with its left edge at `left`, centred on centreY, at the pop's opacity and
// scale; with a halo, inside a box of that colour 2 pixels larger. Answers the badge's width.
qreal paintSlotBadge(QPainter &p, qreal left, qreal centreY, qint64 count, bool large, const RuvoTokens &t,
                     const RuvoType &type, qreal opacity = 1, qreal scale = 1,
                     std::optional<QColor> halo = std::nullopt);

// A mark's cross-fade: the drawing of the previous state fades out while the new one fades in.
// The target widget is repainted on every step.
class SlotFade : public QObject {
    Q_OBJECT
public:
    // settings: the platform settings to follow; none: those in force at the target.
    explicit SlotFade(QWidget *target, const platform::PlatformSettings *settings = nullptr);

    SlotState state() const { return m_state; }
    // A change after the first starts the fade; the first state shows at once.
    void setState(SlotState state);
    bool isFading() const;
    Millis duration() const { return m_duration; }
    // Paints draw(state) for the present state and, while fading, the previous one beneath.
    void paint(QPainter &p, const std::function<void(QPainter &, SlotState)> &draw) const;

private:
    QPointer<QWidget> m_target;
    const platform::PlatformSettings *m_settings;
    std::optional<SlotState> m_shown;
    SlotState m_state = SlotState::off;
    SlotState m_previous = SlotState::off;
    Millis m_duration{0};
    QVariantAnimation *m_anim = nullptr;
};

// The badge's pop: 160 ms, opacity from 0 and scale from 0.92 along the standard curve, run when
// the count grows (never under reduced motion); the first count shows at full size.
class SlotBadgePop : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kDuration{160};

    explicit SlotBadgePop(QWidget *target, const platform::PlatformSettings *settings = nullptr);

    void setCount(qint64 count);
    qint64 count() const { return m_count.value_or(0); }
    bool isPopping() const;
    qreal opacity() const;
    qreal scale() const;

private:
    QPointer<QWidget> m_target;
    const platform::PlatformSettings *m_settings;
    std::optional<qint64> m_count;
    QVariantAnimation *m_anim = nullptr;
};

} // namespace ruvo
