#pragma once
// What the share picker lists: one entry per screen or window the capture source list reports.

#include "platform/desktop_capture.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

namespace ruvo {

struct DesktopShareSource {
    QString id;
    QString name; // may be empty
    bool isWindow = false;

    friend bool operator==(const DesktopShareSource &, const DesktopShareSource &) = default;
};

using DesktopShareLoader = std::function<QCoro::Task<QList<DesktopShareSource>>()>;

// The platform's sources of both kinds, in its order.
QCoro::Task<QList<DesktopShareSource>> loadDesktopShareSources(platform::DesktopCaptureSources &sources);

} // namespace ruvo
