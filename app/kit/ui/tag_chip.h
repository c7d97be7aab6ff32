#pragma once
// A small outlined tag after a name ("External · Acme", "Guest"): badge role in the secondary
// text colour, 4 px inset and corners, a hairline border; cut with an ellipsis when narrower.

#include <QColor>
#include <QFont>
#include <QWidget>

class QPainter;

namespace ruvo {

class TagChip : public QWidget {
    Q_OBJECT
public:
    explicit TagChip(QString text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }

    // The chip as painted where no widget stands (rows of virtual lists): its width for the text,
    // and the chip drawn from left, centred on centreY, in the given border and text colours.
    static qreal widthFor(const QString &text, const QFont &font);
    static qreal paint(QPainter &painter, qreal left, qreal centreY, const QString &text, const QFont &font,
                       const QColor &border, const QColor &ink, qreal maxWidth = -1);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;

private:
    QString m_text;
};

// The mark of a guest chat in chat rows and the conversation header.
class GuestTag : public TagChip {
    Q_OBJECT
public:
    explicit GuestTag(QWidget *parent = nullptr);
};

} // namespace ruvo
