#pragma once
// The one way to put text on a screen as a widget: a wrapping plain-text label in a type role
// and token colour that follows the theme. Texts often come from outside (names, server
// sentences), so they are never read as markup.

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QString>
#include <optional>

class QFont;
class QLabel;
class QWidget;

namespace ruvo {

enum class LabelKind {
    text,    // ordinary text
    heading, // read as a heading by assistive technology
};

// Without a colour the label keeps its palette's text colour.
QLabel *textLabel(const QString &text, TextRole role, std::optional<Token> colour, QWidget *parent,
                  const QString &name = {}, LabelKind kind = LabelKind::text);
// A label in a font of the screen's own rather than a type role; the colour still follows the theme.
QLabel *textLabel(const QString &text, const QFont &font, Token colour, QWidget *parent, const QString &name = {});

// A label that shows a picture (a glyph, a QR code) and no text.
QLabel *pictureLabel(QWidget *parent, const QString &name = {});

// A field with its caption above it (label role, muted); the caption names the field for
// assistive technology.
QWidget *labelledField(const QString &caption, QWidget *field, QWidget *parent);

// Marks a widget that paints a heading itself, so assistive technology reads it as one: named by
// its accessible name (a label by its text when it has none). Mark it first thing after making
// it: Qt keeps the accessible interface it builds for a widget.
void markHeading(QWidget *widget);

// Tells assistive technology that a visible widget's text is an alert (errors, notices).
void announceAlert(QWidget *widget);

} // namespace ruvo
