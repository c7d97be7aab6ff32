#pragma once
// What the platform reports that Qt 6.4 cannot tell us directly: the system's light or dark
// setting, the reduced-motion accessibility setting, and whether the application is in front.
// Tests set the values directly.

#include <QObject>

namespace ruvo::platform {

enum class Brightness { light, dark };
enum class LifecycleState { resumed, inactive, hidden, paused };

class PlatformSettings : public QObject {
    Q_OBJECT
public:
    // Settings that change only when set (light, motion on, in front): what tests start from.
    explicit PlatformSettings(QObject *parent = nullptr);
    // Settings that follow the system: on Linux the application palette, whether a window of ours
    // is in front (the application active and its focus window on screen) and the
    // RUVO_REDUCED_MOTION environment variable. Made once at start-up.
    static PlatformSettings *followingSystem(QObject *parent = nullptr);

    Brightness brightness() const { return m_brightness; }
    bool reducedMotion() const { return m_reducedMotion; }
    LifecycleState lifecycle() const { return m_lifecycle; }

    void setBrightness(Brightness b);
    void setReducedMotion(bool on);
    void setLifecycle(LifecycleState s);

signals:
    void brightnessChanged(ruvo::platform::Brightness brightness);
    void reducedMotionChanged(bool on);
    void lifecycleChanged(ruvo::platform::LifecycleState state);

private:
    void followSystem();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void readSystem();
    void readLifecycle();

    Brightness m_brightness = Brightness::light;
    bool m_reducedMotion = false;
    LifecycleState m_lifecycle = LifecycleState::resumed;
    bool m_following = false;
    bool m_lifecyclePending = false;
};

} // namespace ruvo::platform
