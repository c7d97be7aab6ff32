#pragma once
// The painted pieces of the clear-desk sidebar, drawn from the desk tokens of the nearest theme:
// SpineRow (a full-width row with hover, focus ring, selection bar), SpineButton (a framed or
// plain button), SpineIconButton (a 28 px glyph button) and the small marks (key cap, outline
// badge, dot, guest tag).

#include "kit/theme/icons.h"
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace ruvo {

// The desk colours the sidebar paints with.
struct SpineColours {
    QColor surface, hover, selected, accent, muted, border, divider, live, error;
    static SpineColours of(const QWidget *widget);
};

// Fill colour that follows its target over 200 ms (at once under reduced motion).
class SpineSurface {
public:
    explicit SpineSurface(QWidget *owner);
    QColor current() const { return m_current; }
    void setTarget(const QColor &target);

private:
    QWidget *m_owner;
    QVariantAnimation *m_anim = nullptr;
    QColor m_current, m_target;
};

// A row of the sidebar: one accessible button with a label; its content is painted by the owner
// and hidden from accessibility.
class SpineRow : public QAbstractButton {
    Q_OBJECT
public:
    // content: the box left for the content and the row's present background colour.
    using Painter = std::function<void(QPainter &, const QRectF &content, const QColor &background)>;

    explicit SpineRow(QWidget *parent = nullptr);
    ~SpineRow() override;

    void setPainter(Painter painter);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setSemanticLabel(const QString &label);
    QString semanticLabel() const { return accessibleName(); }
    void setMinHeight(int height);
    // Section headers only: expanded or collapsed.
    void setExpanded(std::optional<bool> expanded);
    std::optional<bool> expanded() const { return m_expanded; }
    // Room kept free at the right end (for a button placed over the row).
    void setTrailingRoom(int px);

    bool isHovered() const { return m_hovered; }
    QColor background() const;
    // The content box for a width: inset from the sidebar's edges.
    QRectF contentRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

    static constexpr int kInset = 8;   // from the sidebar's edges
    static constexpr int kPadding = 8; // inside the fill

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;
    void nextCheckState() override {}

private:
    void retarget();

    Painter m_painter;
    SpineSurface m_surface;
    bool m_selected = false;
    bool m_hovered = false;
    int m_minHeight = 32;
    int m_trailing = 0;
    std::optional<bool> m_expanded;
};

// A button of the sidebar's header, search row and footer.
class SpineButton : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QRectF &content, const SpineColours &)>;

    struct Look {
        int minHeight = 32;
        qreal spacing = 8;         // inner padding left and right
        std::optional<Token> fill; // none: no fill until hovered
        bool border = false;       // a 1 px border in the border colour
        qreal radius = 6;
        bool alignStart = false;
    };

    SpineButton(const QString &tooltip, const QString &semanticLabel, Look look, QWidget *parent = nullptr);
    void setPainter(Painter painter);
    void setLabels(const QString &tooltip, const QString &semanticLabel);
    void setNaturalWidth(int width)
    {
        m_naturalWidth = width;
        updateGeometry();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, m_look.minHeight); }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;
    void nextCheckState() override {}

private:
    void retarget();
    Look m_look;
    Painter m_painter;
    SpineSurface m_surface;
    bool m_hovered = false;
    int m_naturalWidth = 120;
};

// A 28 × 28 glyph button; disabled while it has no action. Its tooltip is also its label.
class SpineIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SpineIconButton(RuvoGlyph glyph, const QString &tooltip, QWidget *parent = nullptr);
    void setGlyph(RuvoGlyph glyph);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setTooltipText(const QString &tooltip);
    // None disables the button.
    void setAction(std::function<void()> action);

    QSize sizeHint() const override { return QSize(28, 28); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void nextCheckState() override {}

private:
    RuvoGlyph m_glyph;
    std::function<void()> m_action;
    bool m_active = false;
    bool m_hovered = false;
};

// ---- marks ----

// "Ctrl K", right-aligned at right; answers its width.
qreal paintKeycap(QPainter &p, qreal right, qreal centreY, const SpineColours &c, const RuvoType &type);
// A count (or "99+") outlined in the accent; answers its width.
qreal paintOutlineBadge(QPainter &p, qreal right, qreal centreY, qint64 count, const SpineColours &c,
                        const RuvoType &type);
qreal outlineBadgeWidth(qint64 count, const RuvoType &type);
void paintDot(QPainter &p, const QPointF &centre, const QColor &colour, qreal diameter = 6);
// The small outlined "Guest" tag; answers its width.
// The "Guest" chip of a guest chat's row, painted as the chip widget is.
inline const QString kGuestTagText = QStringLiteral("Guest");
qreal paintGuestTag(QPainter &p, qreal left, qreal centreY, const QColor &border, const QColor &ink,
                    const RuvoType &type);
qreal guestTagWidth(const RuvoType &type);
// Text elided into the box's width at the left, vertically centred; answers the width used.
qreal paintLine(QPainter &p, const QRectF &box, const QString &text, const RuvoTextStyle &style, const QColor &colour,
                Qt::Alignment align = Qt::AlignLeft);
qreal textWidth(const QString &text, const RuvoTextStyle &style);
void paintGlyph(QPainter &p, RuvoGlyph glyph, const QRectF &box, const QColor &colour);

} // namespace ruvo
