#pragma once
// The small bar an active message row shows over its corner: add a reaction, reply in thread,
// save for later and the message's actions. Only "Message actions" stays when the row is not
// active (drawn transparent), so the menu is reachable from the keyboard on every row. It stands
// on the list beside its row rather than inside it, so it can reach over the neighbouring rows;
// while inactive the pointer passes through it to what lies below.

#include "kit/theme/icons.h"

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>

namespace ruvo {

class MessageHoverToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButton = 28;
    static constexpr int kFrame = 2;
    // Four buttons and the frame on each side.
    static constexpr int kWidth = 4 * kButton + 2 * kFrame;

    explicit MessageHoverToolbar(QWidget *parent = nullptr);
    ~MessageHoverToolbar() override;

    // The row is active: all buttons, drawn opaque, taking the pointer.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Whether "Reply in thread" is offered.
    void setReplyOffered(bool offered);

    QAbstractButton *button(const QString &key) const;
    QSize sizeHint() const override;

    // The global point under a button's bottom-left corner (the screen's top-left corner when the
    // button is not laid out).
    static QPoint below(const QWidget *button);

signals:
    // The pointer came onto the toolbar or left it.
    void hoveredChanged(bool hovered);
    void reactAt(QPoint globalPos);
    void reply();
    void save();
    void moreAt(QPoint globalPos);

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void place();

    QAbstractButton *m_react, *m_reply, *m_save, *m_more;
    bool m_active = false;
    bool m_replyOffered = true;
};

} // namespace ruvo
