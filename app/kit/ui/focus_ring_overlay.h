#pragma once
// The focus ring of a widget whose own painting is covered by what it holds (a list of rows, a
// scrolling pane): drawn on top of it, and shown only while it holds focus that came from the
// keyboard, as every other ring.

class QWidget;

namespace ruvo {

// Gives target a ring that follows its focus and size, made at its first focus. Calling it again
// for the same target does nothing.
void ringOnFocus(QWidget *target);

} // namespace ruvo
