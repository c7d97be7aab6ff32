#pragma once

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QString>

class QLabel;
class QWidget;

namespace ruvo {

// A wrapping plain-text label in a type role and token colour. Texts often come from outside
// (names, server sentences), so they are never read as markup.
QLabel *textLabel(const QString &text, TextRole role, Token colour, QWidget *parent, const QString &name = {});

// Tells assistive technology that a visible widget's text is an alert (errors, notices).
void announceAlert(QWidget *widget);

} // namespace ruvo
