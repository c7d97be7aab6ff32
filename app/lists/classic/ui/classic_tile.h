#pragma once
// The conversation row of the classic layout, in the sidebar's style and the overview's card
// style, with the pieces the classic screens share: the count pill, the avatar with its presence
// dot, and the surface the sidebar's rows stand on.

#include "kit/theme/tokens.h"
#include "kit/ui/eased_value.h"
#include "server/api_models.h"

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace ruvo {

class Clock;
class PersonTile;
class ProfilePhotoSource;
class WorkspacePress;
class WorkspaceSelectionIndicator;

struct RuvoTokens;

// Whether the user's text scaling takes 14 px text above 19 px: the classic screens then give
// their rows more room.
bool classicLargeText();

// The count pill (1 to 99, "99+"), its left edge at left, centred on centreY; answers its width.
qreal paintClassicBadge(QPainter &p, qreal left, qreal centreY, qint64 count, const RuvoTokens &t,
                        const QColor &textColour);
QSizeF classicBadgeSize(qint64 count);

// A member's avatar (the profile photo once it loads, else the initials) with a round presence
// dot at its lower right corner, reaching 2 px past it: the online colour when online, the muted
// colour otherwise, ringed 2 px in the colour of what it stands on. The widget is the avatar's
// size plus those 2 px; it takes no input and says nothing to assistive technology.
class ClassicAvatar : public QWidget {
    Q_OBJECT
public:
    // dot: the ringed dot's diameter. ring: the colour it stands on.
    ClassicAvatar(qreal size, qreal dot, Token ring, QWidget *parent = nullptr);
    void setPerson(const QString &username, bool online);
    // None: the source provided above, if any.
    void setPhotoSource(ProfilePhotoSource *photos);

    PersonTile *tile() const { return m_tile; }
    bool isOnline() const { return m_online; }
    qreal avatarSize() const { return m_size; }
    // The ringed dot, in this widget.
    QRectF dotRect() const;

private:
    class Dot;
    qreal m_size, m_dot;
    Token m_ring;
    bool m_online = false;
    PersonTile *m_tile;
    Dot *m_dotWidget;
};

// The surface under the sidebar's rows: the selected fill with a faint strong border and the bar
// at its left edge when selected, the hover fill while hovered or pressed, a strong border while
// focused. Fill and border ease over 160 ms; it shrinks to 0.99 while pressed, and a press
// spreads a faint splash of the strong colour from where it landed (none without motion). One
// accessibility node: a button that reports its selection.
class ClassicNavSurface : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kEaseMs = 160;
    static constexpr qreal kPressedScale = 0.99;
    static constexpr qreal kSplashOpacity = 0.06;
    static constexpr int kSplashGrowMs = 300, kSplashFadeMs = 200;

    explicit ClassicNavSurface(QWidget *parent = nullptr);
    ~ClassicNavSurface() override;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // What is drawn now (mid-change while easing).
    QColor currentFill() const;
    QColor currentBorder() const;
    // The splash drawn now: its centre, radius and opacity (0 when none shows).
    QPointF splashCentre() const { return m_splashCentre; }
    qreal splashRadius() const;
    qreal splashOpacity() const;
    WorkspacePress *press() const { return m_press; }
    WorkspaceSelectionIndicator *indicator() const { return m_indicator; }

protected:
    void paintSurface(QPainter &p, const QRectF &box, qreal radius);
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void nextCheckState() override {}

private:
    using Look = SurfaceColours;
    Look targetLook() const;
    Look currentLook() const;
    void retarget();
    void startSplash(QPointF centre);
    void releaseSplash();

    // Made in the constructor's body: events arrive while the members are still being built.
    WorkspacePress *m_press = nullptr;
    WorkspaceSelectionIndicator *m_indicator = nullptr;
    std::unique_ptr<EasedLook<Look>> m_look;
    QVariantAnimation *m_splashGrow = nullptr, *m_splashFade = nullptr;
    QPointF m_splashCentre;
    std::optional<QPointF> m_pressAt;
    bool m_splashOn = false;
    bool m_selectionSet = false;
    bool m_selected = false, m_hovered = false, m_pressed = false, m_focused = false;
};

// One conversation: in the sidebar's style on a ClassicNavSurface, in the card style on a
// SoftPress. The surface takes the taps and the keys (the tile hands it the focus) and is the
// conversation's one accessibility node; what is drawn on it says nothing of its own.
class ClassicConversationTile : public QWidget {
    Q_OBJECT
public:
    // clock: what the card's "last moved" time is read by; the sidebar style shows none.
    ClassicConversationTile(Channel channel, std::function<void()> onTap, bool selected, bool online, bool sidebarStyle,
                            std::optional<QString> myUsername, const Clock *clock, QWidget *parent = nullptr);

    // The same conversation, updated in place: the surface stays, and with it a press, the
    // hover and the keys.
    void setState(Channel channel, bool selected, bool online, std::optional<QString> myUsername);
    // Where the peer's photo comes from (none: the source provided above, if any).
    void setPhotoSource(ProfilePhotoSource *photos);

    const Channel &channel() const { return m_channel; }
    QString statusWord() const;
    QString preview() const;
    bool isOnline() const { return m_online; }
    bool sidebarStyle() const { return m_sidebar; }
    bool isSelected() const { return m_selected; }
    // The ClassicNavSurface (sidebar) or the SoftPress (card).
    QAbstractButton *surface() const { return m_surface; }
    // The peer's avatar of a direct conversation, else none.
    ClassicAvatar *avatar() const { return m_avatar; }

private:
    class Content;
    void describe();

    Channel m_channel;
    bool m_selected;
    bool m_online;
    bool m_sidebar;
    std::optional<QString> m_me;
    const Clock *m_clock;
    QAbstractButton *m_surface = nullptr;
    Content *m_content = nullptr;
    ClassicAvatar *m_avatar = nullptr;
    ProfilePhotoSource *m_photos = nullptr;
};

} // namespace ruvo
