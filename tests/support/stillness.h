#pragma once
// Test-only: waits for the windows to come to rest (no motion running, no work waiting for the
// next frame), so a picture shows each screen as a person sees it once it settled.

#include "kit/ui/post_frame.h"
#include "support/run_sync.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QWidget>

namespace ruvo::test {

// Whether an animation under the object runs; endless ones (a busy ring) do not count.
inline bool inMotion(const QObject *root)
{
    const QList<QAbstractAnimation *> animations = root->findChildren<QAbstractAnimation *>();
    for (const QAbstractAnimation *a : animations) {
        if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0)
            return true;
    }
    return false;
}

inline bool waitForStillness(int timeoutMs = 10000)
{
    // What was posted (a layout, a deferred start) runs first, so motion it begins counts.
    QCoreApplication::sendPostedEvents();
    return waitUntil(
        [] {
            if (pendingFrameCallbacks() > 0)
                return false;
            const QList<QWidget *> windows = QApplication::topLevelWidgets();
            for (const QWidget *w : windows) {
                if (inMotion(w))
                    return false;
            }
            return true;
        },
        timeoutMs);
}

} // namespace ruvo::test
