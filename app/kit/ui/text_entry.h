#pragma once
// Whether the keyboard is typing text: keys that mean something elsewhere (Escape, Alt+arrows)
// are left to a field that takes typed text.

class QWidget;

namespace ruvo {

// An editable line, text box, spin box or editable combo box.
bool isEditableText(const QWidget *widget);
// The focus is in such a field, or inside one (a combo box's line).
bool focusInEditableText();

} // namespace ruvo
