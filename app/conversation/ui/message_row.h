#pragma once
// One stored message drawn as a list row (author header, time, body, attachment names,
// reactions, thread link) or, in a direct message, as a chat bubble on the author's side. The row
// is active while the pointer is over it or its hover toolbar, the focus is inside either or a
// menu opened from it is still open; an active row shows its toolbar, which stands on the row's
// parent over the row's corner so it can reach over the neighbouring rows. The row only calls the
// callbacks it is given.

#include "base/guard.h"
#include "conversation/ui/reaction_chips.h"
#include "kit/ui/text_lines.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

class QPainterPath;

namespace ruvo {

class MarkdownText;
class MessageHoverToolbar;
class PersonTile;
class ProfilePhotoSource;

// What every row calls. Menu callbacks answer a task; the row stays active until it completes.
struct MessageRowCallbacks {
    std::function<QCoro::Task<>(Message)> onActions{};
    std::function<QCoro::Task<>(Message, QPoint)> onActionsAt{};
    std::function<QCoro::Task<>(Message, QPoint)> onReactAt{};
    std::function<void(const Message &, const QString &emoji)> onToggleReaction{};
    std::function<void(const Message &)> onOpenThread{};
    std::function<void(const Message &)> onSave{};
    // Makes what shows a message's files (the attachment cards); without it the row lists names.
    std::function<QWidget *(const Message &, QWidget *parent)> attachments{};
    // The profile directory's record of a username, for the author's agent or external tag.
    std::function<std::optional<User>(const QString &username)> person{};
};

struct MessageRowSpec {
    Message message{};
    bool continued = false;
    bool isDm = false;
    bool showThreads = true;
    bool threadOpen = false;
    bool hideBody = false;
    double gutter = 24;
    std::optional<QString> myUsername{};
    // The signed-in user's id: decides which bubbles are mine (the username when it is empty).
    std::optional<QString> meId{};
};

// The width a direct-message bubble may take on a line W px wide: max(0, min(cap, 0.8 × available,
// available − 124)) with available = W − 2 × gutter and cap 448 px for a wide bubble, 600 otherwise;
// the last term only when the line has an action slot.
double bubbleWidthLimit(double lineWidth, double gutter, bool wide, bool actionSlot);
// A bubble takes its whole limit when the message has attachments or a code block.
bool isWideBubble(const Message &message);
// Whether the message is the signed-in user's own, as a bubble decides it.
bool isMine(const Message &message, const std::optional<QString> &meId, const std::optional<QString> &myUsername);

struct BubbleCorners {
    double topLeft, topRight, bottomRight, bottomLeft;
    friend bool operator==(const BubbleCorners &, const BubbleCorners &) = default;
};
BubbleCorners bubbleCorners(bool mine, bool continued);
// A direct-message bubble as drawn: its box, corners and colour.
struct BubbleLook {
    QRectF box;
    BubbleCorners corners{};
    QColor colour;
};
// The bubble's outline in box with those corners.
QPainterPath bubblePath(const QRectF &box, const BubbleCorners &corners);

class MessageRow : public QWidget {
    Q_OBJECT
public:
    MessageRow(ProfilePhotoSource *photos, const MessageRowCallbacks *callbacks, QWidget *parent = nullptr);
    ~MessageRow() override;

    void setSpec(MessageRowSpec spec);
    const MessageRowSpec &spec() const { return m_spec; }
    // A component under the message (the anchored group holds it in the row), or none. Owned.
    void setAfter(QWidget *after);
    QWidget *after() const { return m_after; }
    // The files' component made by the attachments callback, or null.
    QWidget *files() const { return m_files; }
    // The anchored group's highlight behind the row (0: none).
    void setHighlight(double opacity);
    double highlight() const { return m_highlight; }

    bool isActive() const { return m_hovered || m_toolbarHovered || m_focused || m_menuOpen; }
    bool hovered() const { return m_hovered; }
    bool menuOpen() const { return m_menuOpen; }
    // Made on first use: when the row becomes active or the keyboard comes to its Tab stops.
    MessageHoverToolbar *toolbar();
    MarkdownText *bodyText() const { return m_body; }
    // The chip widgets made for the chips near the screen, in chip order.
    QList<QAbstractButton *> reactionChips() const { return m_reactions.widgets(); }
    // The box of reaction chip i in the row, whether or not a widget stands for it.
    QRect reactionChipRect(qsizetype i) const { return m_reactions.chipRect(i); }
    // Chip widgets made over the row's life.
    int chipWidgetsMade() const { return m_reactions.widgetsMade(); }
    QAbstractButton *threadLink() const { return m_thread; }
    // The tag after the author's name: "Agent", the external label, or empty.
    QString authorTag() const;
    // The bubble's box (direct messages), in the row's coordinates.
    QRect bubbleRect() const { return m_bubble; }
    // The bubble as drawn now: a change of its size, corners or colour moves there over 160 ms
    // (at once under reduced motion), on the author's side of the line.
    BubbleLook bubbleLook() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    struct Geometry {
        int height = 0;
        QRect box;
        QRect avatar;
        QRect header;
        QRect body;
        QList<QRect> attachments;
        QRect files;
        QRect edited;
        QRect chips;
        QRect thread;
        QRect footer;
        QRect bubble;
        QRect toolbar;
        QRect after;
    };
    const Geometry &compute(int width) const;
    Geometry layOut(int width) const;
    // What the geometry is made of changed: the message shown, the component under it, the files'
    // or the text's size, the theme or fonts.
    void dropGeometry();
    void place();
    void placeToolbar();
    bool replyOffered() const;
    void placeChips();
    // Whether the chip widgets made for the part of the row near the screen would differ now.
    bool chipsNeedPlace();
    // The part of the row its parents show, and kNear more above and below.
    QRect nearRect() const;
    void settleHover();
    void rebuildFiles(bool sameMessage, const QList<Attachment> &before);
    void restyle();
    // Aims the drawn bubble at the laid-out one: it glides there while the row shows the same
    // message, and jumps there otherwise.
    void retargetBubble();
    QColor bubbleColour() const;
    void clipToBubble();
    void setActiveFlags();
    void runMenu(QCoro::Task<> task);
    static QCoro::Task<> awaitMenu(Guard guard, MessageRow *row, QCoro::Task<> task);
    QString authorName() const;
    QString headerMeta() const;
    std::optional<User> author() const;

    ProfilePhotoSource *m_photos;
    const MessageRowCallbacks *m_callbacks;
    MessageRowSpec m_spec;
    bool m_hasSpec = false;
    Generation m_binding;                // a new message in the row lapses what the old one started
    std::optional<User> m_authorAtBuild; // when the directory no longer knows the author

    PersonTile *m_avatar = nullptr;
    MarkdownText *m_body = nullptr;
    mutable ReactionChips m_reactions; // lays out on demand
    QRect m_chipsArea;
    QAbstractButton *m_thread = nullptr;
    // On the row's parent; its parent may take it first when both go.
    QPointer<MessageHoverToolbar> m_toolbar;
    QRect m_toolbarBox; // in the row's coordinates
    QPointer<QWidget> m_after;
    QPointer<QWidget> m_files;
    QRect m_bubble;
    // The drawn bubble's glide: from, to, the message it is drawn for and its side.
    BubbleLook m_bubbleFrom, m_bubbleTo;
    QString m_bubbleOf;
    bool m_bubbleMine = false;
    QVariantAnimation *m_bubbleGlide = nullptr;
    double m_highlight = 0;
    mutable std::optional<std::pair<int, Geometry>> m_geometry; // by width
    // The texts the row paints itself, shaped once for their width.
    struct Lines {
        ShapedLine name, meta, edited, footerTime, footerEdited;
        QList<ShapedLine> files;
    } m_lines;

    bool m_hovered = false;
    bool m_toolbarHovered = false;
    QMetaObject::Connection m_focusWatch;
    bool m_settleQueued = false;
    bool m_focused = false;
    bool m_menuOpen = false;
    int m_fontGeneration = 0;
};

} // namespace ruvo
