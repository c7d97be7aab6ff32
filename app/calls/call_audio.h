#pragma once
// Where the audio of a call plays, whether the device should switch to proximity mode and
// whether the platform holds a call screen: CallAudioController keeps these decisions for one
// call session and sends every effect to a CallAudioPlatform. This platform has no call-audio
// service (NoCallAudio does nothing), so the decisions only change what the audio control shows.

#include "base/async.h"
#include "base/notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

namespace platform {
class PlatformSettings;
enum class LifecycleState;
} // namespace platform

enum class CallAudioRoute { earpiece, speaker, bluetooth, wired };

// The devices as a platform reports them.
struct CallAudioDevices {
    QList<CallAudioRoute> routes{CallAudioRoute::earpiece, CallAudioRoute::speaker};
    std::optional<CallAudioRoute> activeRoute;
    std::optional<QString> bluetoothName;
    // The earpiece stays a choice while a headset is present.
    bool earpieceWithHeadset = false;

    bool offers(CallAudioRoute route) const { return routes.contains(route); }
    // Bluetooth when offered, else wired when offered, else none.
    std::optional<CallAudioRoute> headset() const;

    friend bool operator==(const CallAudioDevices &, const CallAudioDevices &) = default;
};

// The routing rules over a set of devices.
struct CallAudioPolicy {
    // The headset, if any; the earpiece when offered and either no headset or earpieceWithHeadset;
    // the speaker, always.
    static QList<CallAudioRoute> choices(const CallAudioDevices &devices);
    static bool usesPicker(const CallAudioDevices &devices);
    // Where "speaker off" goes: the headset, else the earpiece when offered, else the speaker.
    static CallAudioRoute offSpeaker(const CallAudioDevices &devices);
};

// Every effect of call audio on the device.
class CallAudioPlatform {
public:
    using DevicesChanged = std::function<void(const CallAudioDevices &)>;
    virtual ~CallAudioPlatform() = default;

    virtual QCoro::Task<> preferSpeaker(bool on, bool force) = 0;
    virtual QCoro::Task<bool> selectDevice(CallAudioRoute route) = 0;
    // The devices now, or none when the platform reports none; later changes go to onChange.
    virtual QCoro::Task<std::optional<CallAudioDevices>> watch(DevicesChanged onChange) = 0;
    virtual QCoro::Task<> stopWatching() = 0;
    virtual QCoro::Task<> setProximity(bool on) = 0;
    virtual QCoro::Task<bool> callScreen(bool live, bool visible) = 0;
    virtual QCoro::Task<bool> leaveCallScreen() = 0;

    // The platform of the running system: NoCallAudio here.
    static CallAudioPlatform &current();
};

// No call-audio service: nothing is switched, no devices are reported.
class NoCallAudio final : public CallAudioPlatform {
public:
    QCoro::Task<> preferSpeaker(bool on, bool force) override;
    QCoro::Task<bool> selectDevice(CallAudioRoute route) override;
    QCoro::Task<std::optional<CallAudioDevices>> watch(DevicesChanged onChange) override;
    QCoro::Task<> stopWatching() override;
    QCoro::Task<> setProximity(bool on) override;
    QCoro::Task<bool> callScreen(bool live, bool visible) override;
    QCoro::Task<bool> leaveCallScreen() override;
};

class CallAudioController : public ChangeNotifier {
    Q_OBJECT
public:
    // settings gives the application's lifecycle; without it the controller counts as in front.
    CallAudioController(bool video, CallAudioPlatform &platform, platform::PlatformSettings *settings,
                        QObject *parent = nullptr);
    ~CallAudioController() override;

    // Before the room connects: the first route (speaker for a video call, else earpiece).
    QCoro::Task<> prepare();
    // After the join: follows the lifecycle and watches the devices.
    QCoro::Task<> start();
    void updateCall(bool cameraOn, bool connected, bool remoteVideo, bool sharing);
    // Route changes run one after another.
    QCoro::Task<> select(CallAudioRoute route);
    QCoro::Task<> toggleSpeaker();
    void setScreenVisible(bool visible, bool live);
    QCoro::Task<bool> leaveCallScreen();
    QCoro::Task<> end();
    // Ends without waiting; nothing is told to listeners afterwards.
    void dispose();

    bool video() const { return m_video; }
    const CallAudioDevices &devices() const { return m_devices; }
    const std::optional<CallAudioRoute> &route() const { return m_route; }
    bool available() const { return m_available; }
    bool screenVisible() const { return m_screenVisible; }
    bool foreground() const { return m_foreground; }
    bool proximity() const { return m_proximity; }
    bool holdsScreen() const { return m_holdsScreen; }
    bool ended() const { return m_ended; }
    bool disposed() const { return m_disposed; }
    QList<CallAudioRoute> choices() const { return CallAudioPolicy::choices(m_devices); }
    bool usesPicker() const { return CallAudioPolicy::usesPicker(m_devices); }

private:
    void notify();
    void lifecycleChanged(platform::LifecycleState state);
    void devicesChanged(const CallAudioDevices &devices);
    void apply(const CallAudioDevices &devices);
    bool syncProximity(bool tell = true);
    QCoro::Task<bool> selectStep(SharedTask<bool> previous, CallAudioRoute route);
    QCoro::Task<> reportScreen(bool visible, bool live);

    const bool m_video;
    CallAudioPlatform &m_platform;
    platform::PlatformSettings *m_settings;
    CallAudioDevices m_devices;
    std::optional<CallAudioRoute> m_route;
    bool m_available = false;
    bool m_screenVisible = false;
    bool m_foreground = true;
    bool m_callConnected = false;
    bool m_cameraOn = false;
    bool m_sharing = false;
    bool m_remoteVideo = false;
    bool m_proximity = false;
    bool m_holdsScreen = false;
    bool m_observing = false;
    bool m_watching = false;
    bool m_watchPending = false;
    bool m_ended = false;
    bool m_disposed = false;
    QMetaObject::Connection m_lifecycle;
    SharedTask<bool> m_routeChain;
};

enum class CallAudioIcon { speaker, phoneInTalk, bluetoothAudio, headphones };

// The audio control's label and icon.
QString callAudioControlLabel(const CallAudioController &audio);
CallAudioIcon callAudioControlIcon(const CallAudioController &audio);

} // namespace ruvo
