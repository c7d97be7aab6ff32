#pragma once
// Text in a type role and token colour, wrapped to the width it is given.

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace ruvo {

// Text in a type role and token colour, cut after maxLines with an ellipsis (0: no limit); it
// follows the theme and may be struck through or set in another weight.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(TextRole role, Token colour, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColour(Token colour);
    void setWeight(int weight);
    void setStrike(bool strike);
    void setMaxLines(int lines);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    QFont font() const;
    QStringList lines(int width) const;

    TextRole m_role;
    Token m_colour;
    QString m_text;
    int m_weight = 0;
    bool m_strike = false;
    int m_maxLines = 0;
};

} // namespace ruvo
