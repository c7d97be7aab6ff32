#include "session/appearance.h"

#include "base/async.h"
#include "base/guard.h"
#include "session/device_store.h"

namespace ruvo {

namespace {

QCoro::Task<std::optional<QString>> boundedRead(Timers &timers, AppearanceController::Reader read, QString key)
{
    try {
        auto bounded = withTimeout<std::optional<QString>>(timers, AppearanceController::readLimit, read(key));
        auto value = co_await std::move(bounded);
        co_return value ? *value : std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QString AppearanceController::name(RuvoAppearance a)
{
    switch (a) {
    case RuvoAppearance::system:
        return QStringLiteral("system");
    case RuvoAppearance::light:
        return QStringLiteral("light");
    case RuvoAppearance::dark:
        return QStringLiteral("dark");
    }
    return {};
}

QString AppearanceController::name(RuvoLayout l)
{
    return l == RuvoLayout::classic ? QStringLiteral("classic") : QStringLiteral("clearDesk");
}

QCoro::Task<AppearanceController *> AppearanceController::load(Timers &timers, Reader read, Writer write,
                                                               Brightness brightness)
{
    // Both reads start before either is awaited.
    SharedTask<std::optional<QString>> appearanceRead(boundedRead(timers, read, appearanceKey));
    SharedTask<std::optional<QString>> layoutRead(boundedRead(timers, read, layoutKey));
    const auto appearanceName = co_await appearanceRead;
    const auto layoutName = co_await layoutRead;

    RuvoAppearance appearance = RuvoAppearance::system;
    if (appearanceName == name(RuvoAppearance::light))
        appearance = RuvoAppearance::light;
    else if (appearanceName == name(RuvoAppearance::dark))
        appearance = RuvoAppearance::dark;
    const RuvoLayout layout = layoutName == name(RuvoLayout::classic) ? RuvoLayout::classic : RuvoLayout::clearDesk;
    co_return new AppearanceController(appearance, layout, brightness, std::move(write));
}

QCoro::Task<AppearanceController *> AppearanceController::load(const Services &services)
{
    // Everything is taken out of `services` now, so the caller's copy need not outlive the load.
    const DeviceStore device(*services.secureStorage);
    const Reader read = [device](QString key) { return device.readDeviceValue(std::move(key)); };
    const Writer write = [device](QString key, std::optional<QString> value) {
        return device.writeDeviceValue(std::move(key), std::move(value));
    };
    return load(*services.timers, read, write, services.settings->brightness());
}

AppearanceController::AppearanceController(RuvoAppearance appearance, RuvoLayout layout, Brightness brightness,
                                           Writer write, QObject *parent)
    : ChangeNotifier(parent), m_appearance(appearance), m_layout(layout), m_brightness(brightness),
      m_write(std::move(write))
{}

ThemeMode AppearanceController::themeMode() const
{
    // The classic layout has one light token set.
    if (m_layout == RuvoLayout::classic)
        return ThemeMode::light;
    switch (m_appearance) {
    case RuvoAppearance::system:
        return ThemeMode::system;
    case RuvoAppearance::light:
        return ThemeMode::light;
    case RuvoAppearance::dark:
        return ThemeMode::dark;
    }
    return ThemeMode::system;
}

Brightness AppearanceController::effectiveBrightness() const
{
    switch (themeMode()) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        return m_brightness;
    }
    return m_brightness;
}

QCoro::Task<> AppearanceController::chooseAppearance(RuvoAppearance appearance)
{
    if (appearance == m_appearance)
        co_return;
    m_appearance = appearance;
    notify();
    auto storeTask = store(
        appearanceKey, appearance == RuvoAppearance::system ? std::nullopt : std::optional<QString>(name(appearance)));
    co_await std::move(storeTask);
}

QCoro::Task<> AppearanceController::chooseLayout(RuvoLayout layout)
{
    if (layout == m_layout)
        co_return;
    m_layout = layout;
    notify();
    auto storeTask = store(layoutKey, name(layout));
    co_await std::move(storeTask);
}

QCoro::Task<> AppearanceController::store(QString key, std::optional<QString> value)
{
    const Guard guard(this);
    bool ok = true;
    try {
        auto m_writeTask = m_write(key, value);
        co_await std::move(m_writeTask);
    } catch (...) {
        ok = false;
    }
    if (!guard)
        co_return;
    // Writes run in turn, so the one that ends last decides.
    const bool notSaved = !ok;
    if (notSaved != m_notSaved) {
        m_notSaved = notSaved;
        notify();
    }
}

void AppearanceController::updateSystemBrightness(Brightness brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    notify();
}

void AppearanceController::dispose() { m_disposed = true; }

void AppearanceController::notify()
{
    if (!m_disposed)
        notifyListeners();
}

} // namespace ruvo
