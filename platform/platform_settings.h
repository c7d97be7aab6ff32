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
    // The process-wide instance; on Linux it follows the application palette and the
    // RUVO_REDUCED_MOTION environment variable.
    static PlatformSettings &instance();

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
    PlatformSettings();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void readSystem();

    Brightness m_brightness = Brightness::light;
    bool m_reducedMotion = false;
    LifecycleState m_lifecycle = LifecycleState::resumed;
};

} // namespace ruvo::platform
