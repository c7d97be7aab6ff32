#pragma once
// Work for "after the next frame": it runs once the layout and painting already asked for have
// been done, so it sees laid-out geometry. Callbacks registered while the pending ones run wait
// for the frame after.

#include <QObject>
#include <functional>

class QWidget;

namespace ruvo {

// Runs fn after the next frame, unless context is gone by then.
void afterNextFrame(const QObject *context, std::function<void()> fn);

// Runs fn after the frame that next paints widget's window: work that must not hold up a change
// already on its way to the screen. When the widget is not on screen nothing of it will paint,
// so fn runs after the next frame.
void afterNextPaint(const QWidget *widget, std::function<void()> fn);

// Runs fn after the first frame a window not yet painted shows.
void afterFirstPaint(QWidget *window, std::function<void()> fn);

// How many callbacks wait for the next frame.
int pendingFrameCallbacks();

// Tests: lays out what waits for layout and runs the callbacks that wait now (not those they
// register). Answers how many ran.
int flushFrameCallbacks();

} // namespace ruvo
