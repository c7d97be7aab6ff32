#pragma once
// A card on the soft surface whose height follows its content, animated over 220 ms (ease-out
// cubic), or at once under reduced motion and while hidden. The content keeps its natural height
// (for the card's width less the padding) and is clipped while the card catches up.

#include <QFrame>
#include <QPointer>

class QVariantAnimation;

namespace ruvo {

class SoftCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;
    static constexpr int kDurationMs = 220;

    explicit SoftCard(QWidget *parent = nullptr);
    // Shows `content` (made a child of the card) and hides the previous one.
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

    QPointer<QWidget> m_content;
    QVariantAnimation *m_anim;
    int m_lastWidth = -1;
};

} // namespace ruvo
