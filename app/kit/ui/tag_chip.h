#pragma once
// A small outlined tag after a name ("External · Acme", "Guest"): badge role in the secondary
// text colour, 4 px inset and corners, a hairline border; cut with an ellipsis when narrower.

#include <QWidget>

namespace ruvo {

class TagChip : public QWidget {
    Q_OBJECT
public:
    explicit TagChip(QString text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;

private:
    QString m_text;
};

} // namespace ruvo
