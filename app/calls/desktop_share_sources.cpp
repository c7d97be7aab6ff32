/*
 * Asks the platform for its capture sources once and copies each into a picker entry, keeping the
 * order and reducing the kind to a window flag.
 */
#include "calls/desktop_share_sources.h"

namespace ruvo {

QCoro::Task<QList<DesktopShareSource>> loadDesktopShareSources(platform::DesktopCaptureSources &sources)
{
    QCoro::Task<QList<platform::CaptureSource>> listing = sources.list();
    const QList<platform::CaptureSource> listed = co_await std::move(listing);
    QList<DesktopShareSource> out;
    for (const platform::CaptureSource &s : listed)
        out << DesktopShareSource{s.id, s.name, s.kind == platform::CaptureSource::Kind::window};
    co_return out;
}

} // namespace ruvo
