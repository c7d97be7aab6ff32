#pragma once
// The conversation row of the classic layout, in the sidebar's style and the overview's card
// style, with the pieces the classic screens share: the count pill and the avatar with its
// presence dot.

#include "server/api_models.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

class QPainter;

namespace ruvo {

class Clock;

struct RuvoTokens;

// The count pill (1 to 99, "99+"), its left edge at left, centred on centreY; answers its width.
qreal paintClassicBadge(QPainter &p, qreal left, qreal centreY, qint64 count, const RuvoTokens &t,
                        const QColor &textColour);
QSizeF classicBadgeSize(qint64 count);
// The avatar of a username with its presence dot when online.
void paintClassicAvatar(QPainter &p, const QRectF &box, const QString &username, bool online, const RuvoTokens &t);

// A pressable surface with hover, focus and selected fills; one accessibility node.
class ClassicNavSurface : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClassicNavSurface(QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void paintSurface(QPainter &p, const QRectF &box, qreal radius);
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void nextCheckState() override {}

    bool m_selected = false;
    bool m_hovered = false;
};

class ClassicConversationTile : public ClassicNavSurface {
    Q_OBJECT
public:
    // clock: what the card's "last moved" time is read by; the sidebar style shows none.
    ClassicConversationTile(Channel channel, std::function<void()> onTap, bool selected, bool online, bool sidebarStyle,
                            std::optional<QString> myUsername, const Clock *clock, QWidget *parent = nullptr);

    const Channel &channel() const { return m_channel; }
    QString statusWord() const;
    QString preview() const;
    bool isOnline() const { return m_online; }
    bool sidebarStyle() const { return m_sidebar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool largeText() const;

    Channel m_channel;
    bool m_online;
    bool m_sidebar;
    std::optional<QString> m_me;
    const Clock *m_clock;
};

} // namespace ruvo
