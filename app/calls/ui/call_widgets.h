#pragma once
// Small painted parts the call screens share: an icon button with explicit colours, and the
// participant tile.

#include "calls/ui/call_icons.h"
#include "platform/media_room.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace ruvo {

class EasedValue;

class PersonTile;
namespace platform {
class MediaVideoView;
}

// A square icon button; acts only while it has an action.
class CallIconButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        CallIcon icon = CallIcon::back;
        double size = 28; // the button
        double box = 28;  // the filled inner box
        double radius = 6;
        double iconSize = 16;
        QColor iconColour, disabledIconColour;
        std::optional<QColor> background, disabledBackground;
    };
    explicit CallIconButton(QWidget *parent = nullptr);
    void set(Look look, QString tooltip, std::function<void()> action);
    const Look &look() const { return m_look; }
    bool acts() const { return bool(m_action); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    std::function<void()> m_action;
};

struct CallTileData {
    QString identity;
    QString name;
    QString avatarUsername;
    bool isMe = false;
    bool micOn = false;
    bool speaking = false;
    bool sharing = false;
    platform::VideoTrackPtr video;
    bool mirrored = false;
    std::optional<QColor> background;

    friend bool operator==(const CallTileData &, const CallTileData &) = default;
};

// One person of the call: their video fitted whole, or their avatar with "Here with you" or
// "Microphone muted"; a name plate along the bottom; a border in the live colour while speaking.
class CallParticipantTile : public QWidget {
    Q_OBJECT
public:
    explicit CallParticipantTile(QWidget *parent = nullptr);
    // Repaints only when the data differs.
    void setData(CallTileData data);
    const CallTileData &data() const { return m_data; }
    // "Anna · You" for the local participant.
    QString plateName() const;
    QString caption() const;
    bool showsVideo() const { return m_video != nullptr; }
    // How often its data changed (each change repaints it).
    int changeCount() const { return m_changes; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    CallTileData m_data;
    bool m_hasData = false;
    PersonTile *m_avatar = nullptr;
    platform::MediaVideoView *m_video = nullptr;
    EasedValue *m_speakingLine;
    int m_changes = 0;
};

// The tiles in columns: 3 from 1100 wide, 2 from 650, else 1, never more than there are tiles;
// 12 apart both ways; each 1.45 times as wide as high.
class CallTileGrid : public QWidget {
    Q_OBJECT
public:
    explicit CallTileGrid(int fixedColumns = 0, QWidget *parent = nullptr);
    static int columnsFor(int width, int count);
    // Tiles are kept by identity; only those whose data changed repaint.
    void setTiles(const QList<CallTileData> &tiles);
    QList<CallParticipantTile *> tiles() const { return m_tiles; }
    CallParticipantTile *tileOf(const QString &identity) const;
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    int m_fixedColumns;
    QList<CallParticipantTile *> m_tiles;
};

} // namespace ruvo
