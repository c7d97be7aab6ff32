#pragma once
// Small widgets the conversation screen's parts share: one line of text cut with an ellipsis and
// flat buttons in the screen's looks (and, from the kit, the 1-pixel rule).

#include "kit/theme/icons.h"
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/ui/rule_line.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

namespace ruvo {

// One line in a role and token colour, cut with one ellipsis when too narrow.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(QString text, TextRole role, Token colour, QWidget *parent = nullptr, std::optional<int> weight = {});
    void setText(QString text);
    const QString &text() const { return m_text; }
    void setColour(Token colour);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;

private:
    QFont font() const;

    QString m_text;
    TextRole m_role;
    Token m_colour;
    std::optional<int> m_weight;
};

// A flat button: optional glyph, optional label, a colour, a role and weight, a minimum height
// and inner space; icon-only buttons are 28 px wide (or `square`) and named by their label.
class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        std::optional<RuvoGlyph> glyph{};
        Token colour = Token::ink;
        Token disabledColour = Token::inkMuted;
        TextRole role = TextRole::preview;
        int weight = 500;
        int glyphSize = 16;
        int minHeight = 28;
        int side = 8; // inner space at the sides
        int radius = 6;
        bool iconOnly = false;
        int square = 28; // width of an icon-only button
        int gap = 4;
        // A live dot drawn before the text (call controls).
        std::optional<Token> dot{};
        int maxLabelWidth = 0; // 0: no limit
    };
    FlatButton(QString label, Look look, QWidget *parent = nullptr);
    const Look &look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont labelFont() const;
    Look m_look;
};

} // namespace ruvo
