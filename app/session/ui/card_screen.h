#pragma once
// The screen of the reconnect card and the required-authenticator page: the canvas colour with
// one soft card centred in it, at most a given width, kept a margin from the window's edges and
// scrolling when the window is too short. And a row of buttons that wraps when narrow.

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class CardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;

    // `cardName` is the card's object name.
    CardScreen(const QString &cardName, int maxCardWidth, QMargins margins, QWidget *parent = nullptr);

    QFrame *card() const { return m_card; }
    // The card's column, inside its 24 px padding.
    QVBoxLayout *column() const { return m_column; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QScrollArea *m_scroll;
    QFrame *m_card;
    QVBoxLayout *m_column;
};

// Buttons side by side, aligned to the start, `spacing` apart; one that does not fit starts a new
// line. Its narrowest width is that of the widest button, so it never widens what holds it.
class WrappingButtons : public QWidget {
    Q_OBJECT
public:
    WrappingButtons(QList<QAbstractButton *> buttons, int spacing, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // Places the buttons for a width (only when `place`); answers the height they take.
    int arrange(int width, bool place) const;

    QList<QAbstractButton *> m_buttons;
    int m_spacing;
};

} // namespace ruvo
