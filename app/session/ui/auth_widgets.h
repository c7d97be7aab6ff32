#pragma once
// Small parts of the sign-in screens: the few icons the icon set does not carry, a busy ring,
// the soft card that animates its height when its content changes, and a filled button whose
// keyboard focus can be seen.

#include "kit/theme/ui/ruvo_theme.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QVariantAnimation;

namespace ruvo {

namespace platform {
class PlatformSettings;
}

// ---- icons of the sign-in pages, on the 24-unit grid with 1.5 px strokes ----
enum class AuthIcon { server, arrowForward, personAdd, shield, cloudOff, eye, eyeOff, copy };
void paintAuthIcon(QPainter &p, const QRectF &box, AuthIcon icon, const QColor &colour);
QIcon authIcon(AuthIcon icon, const QColor &normal, const QColor &disabled);

// A square painting one AuthIcon in a token colour of the nearest theme.
class AuthIconView : public QWidget {
    Q_OBJECT
public:
    AuthIconView(AuthIcon icon, qreal size, Token colour, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AuthIcon m_icon;
    qreal m_size;
    Token m_colour;
};

// An indeterminate progress ring in the accent colour; it turns only while shown.
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(qreal size = 24, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The ring as an icon at one turning angle, for buttons.
    static QIcon icon(qreal size, qreal angle, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal m_size;
    QVariantAnimation *m_spin;
};

// The soft-surface card whose height follows its content, animated over 220 ms (ease-out cubic),
// or at once while the platform asks for reduced motion (no settings: always animated). The
// content keeps its natural height and is clipped while the card catches up.
class AuthCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;
    static constexpr int kDurationMs = 220;

    explicit AuthCard(const platform::PlatformSettings *settings, QWidget *parent = nullptr);
    // Shows `content` (a child of the card) and hides the previous one.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    bool isAnimating() const;
    // The height the card is moving to.
    int targetHeight() const;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void retarget(bool animate);
    void placeContent();

    QPointer<const platform::PlatformSettings> m_settings;
    QPointer<QWidget> m_content;
    QVariantAnimation *m_anim;
    int m_lastWidth = -1;
};

// A filled button that shows keyboard focus. The style's ring is drawn in the emphasis colour,
// which the filled background shares in the light sets, so this one adds a 2 px ring inside the
// button in its text colour.
class FilledButton : public QPushButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString &text = {}, QWidget *parent = nullptr);
    // Whether the ring is drawn now: focused by keyboard and enabled.
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace ruvo
