#pragma once
// Work for "after the next frame": it runs once the layout and painting already asked for have
// been done, so it sees laid-out geometry. Callbacks registered while the pending ones run wait
// for the frame after.

#include <QObject>
#include <functional>

namespace ruvo {

// Runs fn after the next frame, unless context is gone by then.
void afterNextFrame(const QObject *context, std::function<void()> fn);

// How many callbacks wait for the next frame.
int pendingFrameCallbacks();

// Tests: lays out what waits for layout and runs the callbacks that wait now (not those they
// register). Answers how many ran.
int flushFrameCallbacks();

} // namespace ruvo
