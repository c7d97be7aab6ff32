#pragma once
// The focus ring of a widget whose own painting is covered by what it holds (a list of rows, a
// scrolling pane): drawn on top of it, and shown only while it holds focus that came from the
// keyboard, as every other ring.

#include <QWidget>

namespace ruvo {

class FocusRingOverlay : public QWidget {
public:
    // A child of target, hidden until showForFocus().
    explicit FocusRingOverlay(QWidget *target);
    // Covers the target and shows when its focus came from the keyboard.
    void showForFocus();

protected:
    void paintEvent(QPaintEvent *) override;
};

// A ring that follows target's focus and size, made at its first focus. Calling it again for the
// same target does nothing.
void ringOnFocus(QWidget *target);

} // namespace ruvo
