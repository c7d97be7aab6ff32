/*
 * Keeps one call's audio state and turns changes into platform calls for the route, the proximity
 * mode and the call screen. Device reports, call updates, visibility and lifecycle changes set
 * members, then syncProximity() derives the proximity mode from them together. Route changes queue
 * on m_routeChain, so each waits for the one before. The usual order is prepare(), start(), then
 * end() or dispose(); m_ended stops later work, and a Guard is tested after waits because the
 * controller may be destroyed meanwhile.
 */
#include "calls/call_audio.h"

#include "base/guard.h"
#include "platform/platform_settings.h"

namespace ruvo {

using platform::LifecycleState;

namespace {

bool inFront(LifecycleState state) { return state == LifecycleState::resumed || state == LifecycleState::inactive; }

} // namespace

// ---- devices and rules ----

std::optional<CallAudioRoute> CallAudioDevices::headset() const
{
    if (offers(CallAudioRoute::bluetooth))
        return CallAudioRoute::bluetooth;
    if (offers(CallAudioRoute::wired))
        return CallAudioRoute::wired;
    return std::nullopt;
}

QList<CallAudioRoute> CallAudioPolicy::choices(const CallAudioDevices &devices)
{
    // The order is headset, earpiece, speaker. Bluetooth, earpiece and speaker on offer give
    // bluetooth and speaker; with earpieceWithHeadset they give all three.
    QList<CallAudioRoute> out;
    const auto headset = devices.headset();
    if (headset)
        out << *headset;
    if (devices.offers(CallAudioRoute::earpiece) && (!headset || devices.earpieceWithHeadset))
        out << CallAudioRoute::earpiece;
    out << CallAudioRoute::speaker;
    return out;
}

// More than two choices needs a headset, the earpiece and the speaker together; with fewer, an
// on/off toggle covers them.
bool CallAudioPolicy::usesPicker(const CallAudioDevices &devices) { return choices(devices).size() > 2; }

CallAudioRoute CallAudioPolicy::offSpeaker(const CallAudioDevices &devices)
{
    if (const auto headset = devices.headset())
        return *headset;
    return devices.offers(CallAudioRoute::earpiece) ? CallAudioRoute::earpiece : CallAudioRoute::speaker;
}

// ---- platforms ----

CallAudioPlatform &CallAudioPlatform::current()
{
    static NoCallAudio none;
    return none;
}

QCoro::Task<> NoCallAudio::preferSpeaker(bool, bool) { co_return; }

QCoro::Task<bool> NoCallAudio::selectDevice(CallAudioRoute) { co_return false; }

// The empty answer makes start() drop its watch and leave m_available false, so proximity mode is
// never requested.
QCoro::Task<std::optional<CallAudioDevices>> NoCallAudio::watch(DevicesChanged) { co_return std::nullopt; }

QCoro::Task<> NoCallAudio::stopWatching() { co_return; }

QCoro::Task<> NoCallAudio::setProximity(bool) { co_return; }

QCoro::Task<bool> NoCallAudio::callScreen(bool, bool) { co_return false; }

QCoro::Task<bool> NoCallAudio::leaveCallScreen() { co_return true; }

// ---- the controller ----

CallAudioController::CallAudioController(bool video, CallAudioPlatform &platform, platform::PlatformSettings *settings,
                                         QObject *parent)
    : ChangeNotifier(parent), m_video(video), m_platform(platform), m_settings(settings)
{}

CallAudioController::~CallAudioController() { QObject::disconnect(m_lifecycle); }

void CallAudioController::notify()
{
    if (!m_disposed)
        notifyListeners();
}

QCoro::Task<> CallAudioController::prepare()
{
    if (m_ended)
        co_return;
    m_route = m_video ? CallAudioRoute::speaker : CallAudioRoute::earpiece;
    auto preferSpeakerTask = m_platform.preferSpeaker(m_video, false);
    co_await std::move(preferSpeakerTask);
}

QCoro::Task<> CallAudioController::start()
{
    if (m_ended || m_watching)
        co_return;
    if (m_settings && !m_observing) {
        m_lifecycle = connect(m_settings, &platform::PlatformSettings::lifecycleChanged, this,
                              &CallAudioController::lifecycleChanged);
        m_observing = true;
        // The signal reports only later changes, so the present state is read once here.
        m_foreground = inFront(m_settings->lifecycle());
    }
    // Set before the wait so a second start() returns early; m_watchPending tells end() that the
    // first answer is still due.
    m_watching = true;
    m_watchPending = true;
    const Guard alive(this);
    // The platform may keep this callback longer than the controller lives, so alive is tested
    // before any member is used.
    CallAudioPlatform::DevicesChanged onChange = [this, alive](const CallAudioDevices &devices) {
        if (alive)
            devicesChanged(devices);
    };
    QCoro::Task<std::optional<CallAudioDevices>> watching = m_platform.watch(std::move(onChange));
    const std::optional<CallAudioDevices> devices = co_await std::move(watching);
    if (!alive)
        co_return;
    m_watchPending = false;
    // The call ended during the wait, or the platform reports no devices. Clearing m_watching
    // afterwards lets start() try again if the call has not ended.
    if (m_ended || !devices) {
        auto stopWatchingTask = m_platform.stopWatching();
        co_await std::move(stopWatchingTask);
        if (alive)
            m_watching = false;
        co_return;
    }
    // Must come before apply(), whose syncProximity() keeps proximity off while this is false.
    m_available = true;
    apply(*devices);
}

void CallAudioController::devicesChanged(const CallAudioDevices &devices)
{
    if (!m_ended)
        apply(devices);
}

void CallAudioController::apply(const CallAudioDevices &devices)
{
    m_devices = devices;
    if (devices.activeRoute)
        m_route = devices.activeRoute;
    notify();
    syncProximity();
}

void CallAudioController::updateCall(bool cameraOn, bool connected, bool remoteVideo, bool sharing)
{
    if (m_ended)
        return;
    // Compared before m_cameraOn is overwritten, to catch only the change from off to on. A call
    // on the earpiece then moves to the speaker; one on a headset stays there.
    const bool cameraJustOn = !m_cameraOn && cameraOn && m_route == CallAudioRoute::earpiece;
    m_cameraOn = cameraOn;
    m_callConnected = connected;
    m_remoteVideo = remoteVideo;
    m_sharing = sharing;
    if (cameraJustOn && m_available)
        ruvo::detach(select(CallAudioRoute::speaker));
    syncProximity();
}

bool CallAudioController::syncProximity(bool tell)
{
    // Every condition must hold: a connected call on the earpiece, visible and in front, with no
    // camera, sharing or remote video.
    const bool wanted = m_available && !m_ended && m_callConnected && m_screenVisible && m_foreground && !m_cameraOn
                        && !m_sharing && !m_remoteVideo && m_route == CallAudioRoute::earpiece;
    if (wanted == m_proximity)
        return false;
    // Stored before the detached call, so the same wish is not sent twice.
    m_proximity = wanted;
    ruvo::detach(m_platform.setProximity(wanted));
    if (tell)
        notify();
    return true;
}

QCoro::Task<> CallAudioController::select(CallAudioRoute route)
{
    // Each step gets the task before it and becomes the new tail before the wait. If speaker and
    // then bluetooth are chosen quickly, bluetooth starts after speaker finishes, so the last
    // choice wins.
    const SharedTask<bool> previous = m_routeChain;
    SharedTask<bool> mine(selectStep(previous, route));
    m_routeChain = mine;
    auto awaiter = mine.operator co_await();
    co_await awaiter;
}

// previous is taken by value, so the coroutine keeps its own hold on it after m_routeChain moves
// on. The result is true only when the route was recorded.
QCoro::Task<bool> CallAudioController::selectStep(SharedTask<bool> previous, CallAudioRoute route)
{
    const Guard alive(this);
    if (previous.isValid()) {
        auto waiting = previous.operator co_await();
        try {
            co_await waiting;
        } catch (...) {
            // Each change runs whatever became of the one before.
        }
        if (!alive)
            co_return false;
    }
    if (m_ended)
        co_return false;
    // The general speaker preference is set first, then selectDevice() names the exact route. Only
    // an explicit speaker choice passes force.
    switch (route) {
    case CallAudioRoute::bluetooth:
    case CallAudioRoute::wired: {
        auto preferring = m_platform.preferSpeaker(false, false);
        co_await std::move(preferring);
        break;
    }
    case CallAudioRoute::speaker: {
        auto preferring = m_platform.preferSpeaker(true, true);
        co_await std::move(preferring);
        break;
    }
    case CallAudioRoute::earpiece:
        if (!m_devices.headset()) {
            auto preferring = m_platform.preferSpeaker(false, false);
            co_await std::move(preferring);
        }
        break;
    }
    if (!alive)
        co_return false;
    // The answer is not read: the route is recorded even when the platform returns false, as
    // NoCallAudio does, so the control still follows the choice.
    auto selectDeviceTask = m_platform.selectDevice(route);
    co_await std::move(selectDeviceTask);
    if (!alive || m_ended)
        co_return false;
    m_route = route;
    notify();
    syncProximity();
    co_return true;
}

QCoro::Task<> CallAudioController::toggleSpeaker()
{
    // An unset route counts as not on the speaker, so the first toggle turns it on.
    const CallAudioRoute next =
        m_route == CallAudioRoute::speaker ? CallAudioPolicy::offSpeaker(m_devices) : CallAudioRoute::speaker;
    auto selectTask = select(next);
    co_await std::move(selectTask);
}

void CallAudioController::setScreenVisible(bool visible, bool live)
{
    if (visible == m_screenVisible)
        return;
    m_screenVisible = visible;
    // After the end the screen is reported as not live, whatever the caller passes.
    ruvo::detach(reportScreen(visible, live && !m_ended));
    // Listeners hear of it on a later turn, never inside the caller's own update.
    if (syncProximity(false))
        notify();
}

QCoro::Task<> CallAudioController::reportScreen(bool visible, bool live)
{
    const Guard alive(this);
    auto callScreenTask = m_platform.callScreen(live, visible);
    const bool holds = co_await std::move(callScreenTask);
    if (!alive)
        co_return;
    if (holds && !m_holdsScreen) {
        m_holdsScreen = true;
        notify();
    }
}

QCoro::Task<bool> CallAudioController::leaveCallScreen()
{
    if (!m_holdsScreen)
        co_return true;
    auto leaveCallScreenTask = m_platform.leaveCallScreen();
    co_return co_await std::move(leaveCallScreenTask);
}

void CallAudioController::lifecycleChanged(LifecycleState state)
{
    m_foreground = inFront(state);
    syncProximity();
}

QCoro::Task<> CallAudioController::end()
{
    if (m_ended)
        co_return;
    // Set before any wait: from here device reports, call updates, new starts and queued route
    // steps do nothing.
    m_ended = true;
    const Guard alive(this);
    if (m_observing) {
        QObject::disconnect(m_lifecycle);
        m_observing = false;
    }
    if (m_proximity) {
        m_proximity = false;
        auto setProximityTask = m_platform.setProximity(false);
        co_await std::move(setProximityTask);
        if (!alive)
            co_return;
    }
    if (m_watching) {
        // A first answer still on its way: start() stops the watch itself when it sees the end.
        if (m_watchPending) {
            ruvo::detach(m_platform.stopWatching());
        } else {
            auto stopWatchingTask = m_platform.stopWatching();
            co_await std::move(stopWatchingTask);
            if (!alive)
                co_return;
        }
        m_watching = false;
    }
    notify();
}

void CallAudioController::dispose()
{
    if (m_disposed)
        return;
    // end() runs at once up to its first wait and the rest continues on its own; m_disposed then
    // silences any later notify().
    ruvo::detach(end());
    m_disposed = true;
    // A change told before now is not delivered either.
    QObject::disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

// ---- the audio control ----

QString callAudioControlLabel(const CallAudioController &audio)
{
    // Without a picker the label itself carries the on/off state.
    if (!audio.usesPicker())
        return audio.route() == CallAudioRoute::speaker ? QStringLiteral("Speaker on") : QStringLiteral("Speaker");
    // A route not yet known is shown as the earpiece.
    switch (audio.route().value_or(CallAudioRoute::earpiece)) {
    case CallAudioRoute::earpiece:
        return QStringLiteral("Phone");
    case CallAudioRoute::speaker:
        return QStringLiteral("Speaker");
    case CallAudioRoute::bluetooth:
        return audio.devices().bluetoothName.value_or(QStringLiteral("Bluetooth"));
    case CallAudioRoute::wired:
        return QStringLiteral("Headphones");
    }
    return {};
}

CallAudioIcon callAudioControlIcon(const CallAudioController &audio)
{
    if (!audio.usesPicker())
        return CallAudioIcon::speaker;
    switch (audio.route().value_or(CallAudioRoute::earpiece)) {
    case CallAudioRoute::earpiece:
        return CallAudioIcon::phoneInTalk;
    case CallAudioRoute::speaker:
        return CallAudioIcon::speaker;
    case CallAudioRoute::bluetooth:
        return CallAudioIcon::bluetoothAudio;
    case CallAudioRoute::wired:
        return CallAudioIcon::headphones;
    }
    return CallAudioIcon::speaker;
}

} // namespace ruvo
