/*
 * Two tables keyed by session hold the first live moment and the listener still waiting for it.
 * watchCallLive() checks once, then leaves a listener that checks again at each change until the
 * moment is recorded or the session is ending.
 */
#include "calls/call_live.h"

#include "calls/call_session.h"

#include <QHash>
#include <memory>

namespace ruvo {

namespace {

struct Tables {
    QHash<const CallSession *, Timestamp> since;
    QHash<const CallSession *, std::shared_ptr<ChangeNotifier::Listener>> watch;
};

Tables &tables()
{
    static Tables t;
    return t;
}

// Erases both entries when the session goes; connected once per session.
void forgetOnDestroy(CallSession *session)
{
    // The keys are bare addresses, so without this a new session at a reused address would inherit
    // the old call's time.
    QObject::connect(session, &QObject::destroyed, session, [session] {
        tables().since.remove(session);
        tables().watch.remove(session);
    });
}

// True once the watch is over.
bool check(CallSession *session, const Clock &clock)
{
    if (session->ending())
        return true;
    if (session->connected() && session->room()) {
        bool others = false;
        // A room that throws counts as empty, and the watch goes on.
        try {
            others = !session->room()->remoteParticipants().isEmpty();
        } catch (...) {
        }
        if (others) {
            tables().since.insert(session, clock.now());
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<Timestamp> callLiveSince(const CallSession *session)
{
    const auto it = tables().since.constFind(session);
    if (it == tables().since.constEnd())
        return std::nullopt;
    return *it;
}

bool callLiveWatched(const CallSession *session) { return tables().watch.contains(session); }

void watchCallLive(CallSession *session, const Clock &clock)
{
    if (!session || tables().since.contains(session) || tables().watch.contains(session))
        return;
    forgetOnDestroy(session);
    if (check(session, clock))
        return;
    // Only the address is kept, so the clock must outlive the watch.
    const Clock *c = &clock;
    auto handle = std::make_shared<ChangeNotifier::Listener>();
    *handle = session->listen(session, [session, c] {
        // After take() below, a change arriving before the queued reset finds no entry and is
        // ignored.
        if (!tables().watch.contains(session) || !check(session, *c))
            return;
        // Dropped after this turn: the listener is the one running.
        std::shared_ptr<ChangeNotifier::Listener> done = tables().watch.take(session);
        QMetaObject::invokeMethod(
            session, [done] { done->reset(); }, Qt::QueuedConnection);
    });
    tables().watch.insert(session, std::move(handle));
}

} // namespace ruvo
