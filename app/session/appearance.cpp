/*
 * Keeps the chosen appearance and layout in memory, tells listeners when they change and passes
 * each change on to a writer. Loading reads both stored names under a time limit and falls back to
 * defaults, noting in m_unread the keys whose read gave no answer. readAgainIfUnread goes back to
 * those keys later, and a choice that changes a value takes its key out of the set, so a late read
 * cannot overwrite it. Code that resumes after an await checks a guard first, because the
 * controller may have been destroyed meanwhile.
 */
#include "session/appearance.h"

#include "base/async.h"
#include "base/guard.h"
#include "platform/secure_storage.h"
#include "session/device_store.h"

namespace ruvo {

namespace {

// What a read at start found; `answered` is false when the store failed or was too slow, so
// nothing is known of the stored value.
struct StartRead {
    // Empty with `answered` true means the store holds nothing under the key, which settles the
    // matter; empty with `answered` false means unknown.
    std::optional<QString> value;
    bool answered = false;
};

QCoro::Task<StartRead> boundedRead(Timers &timers, AppearanceController::Reader read, QString key)
{
    try {
        auto bounded = withTimeout<std::optional<QString>>(timers, AppearanceController::readLimit, read(key));
        auto value = co_await std::move(bounded);
        // There are two layers of optional: the outer one is empty when the time limit passed, the
        // inner one when nothing is stored.
        co_return value ? StartRead{*value, true} : StartRead{};
    } catch (...) {
        // A failing store ends up the same as a slow one, so a read error does not stop the load.
        co_return StartRead{};
    }
}

// A missing or unknown name gives system, so an unexpected stored value still yields a usable
// setting.
RuvoAppearance appearanceNamed(const std::optional<QString> &name)
{
    if (name == AppearanceController::name(RuvoAppearance::light))
        return RuvoAppearance::light;
    if (name == AppearanceController::name(RuvoAppearance::dark))
        return RuvoAppearance::dark;
    return RuvoAppearance::system;
}

RuvoLayout layoutNamed(const std::optional<QString> &name)
{
    return name == AppearanceController::name(RuvoLayout::classic) ? RuvoLayout::classic : RuvoLayout::clearDesk;
}

} // namespace

// These names are what gets stored and compared on reading. Changing one would make choices
// already saved under it fall back to the default.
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
    SharedTask<StartRead> appearanceRead(boundedRead(timers, read, appearanceKey));
    // Running side by side, two stalled reads cost about 400 ms together instead of 800.
    SharedTask<StartRead> layoutRead(boundedRead(timers, read, layoutKey));
    const StartRead appearanceName = co_await appearanceRead;
    const StartRead layoutName = co_await layoutRead;

    // Created without a parent, so whoever awaits the load has to take ownership.
    auto *controller = new AppearanceController(appearanceNamed(appearanceName.value), layoutNamed(layoutName.value),
                                                brightness, std::move(write));
    // The reader is set only here. A controller built through the constructor alone has none, and
    // readAgainIfUnread then returns at once.
    controller->m_read = std::move(read);
    if (!appearanceName.answered)
        controller->m_unread.insert(appearanceKey);
    if (!layoutName.answered)
        controller->m_unread.insert(layoutKey);
    co_return controller;
}

QCoro::Task<> AppearanceController::readAgainIfUnread()
{
    // m_readingAgain keeps a second call from reading the same keys while the first is suspended.
    if (m_unread.isEmpty() || !m_read || m_readingAgain)
        co_return;
    const Guard guard(this);
    m_readingAgain = true;
    // A copy, because a choice made during an await may remove a key from m_unread while the loop
    // runs.
    const QSet<QString> keys = m_unread;
    for (const QString &key : keys) {
        std::optional<QString> value;
        bool read = true;
        try {
            auto reading = m_read(key);
            // No time limit applies here, unlike at start: the defaults are already in use and a
            // slow answer is still welcome.
            value = co_await std::move(reading);
        } catch (...) {
            read = false;
        }
        if (!guard)
            co_return;
        // Still out of reach: the defaults stay, and a later answer of the store tries again. A
        // choice made meanwhile is the person's, and stays.
        if (!read || !m_unread.remove(key))
            continue;
        // Compares the parsed value, not the text: with system in force, a stored "dark" changes
        // it and notifies, while an empty or unknown value does neither.
        if (key == appearanceKey && appearanceNamed(value) != m_appearance) {
            m_appearance = appearanceNamed(value);
            notify();
        } else if (key == layoutKey && layoutNamed(value) != m_layout) {
            m_layout = layoutNamed(value);
            notify();
        }
        if (!guard) // a listener may have ended it
            co_return;
    }
    // The early returns skip this, as the object that holds the flag is gone by then.
    m_readingAgain = false;
}

QCoro::Task<AppearanceController *> AppearanceController::load(const Services &services)
{
    // Everything is taken out of `services` now, so the caller's copy need not outlive the load.
    const DeviceStore device(*services.secureStorage);
    const Reader read = [device](QString key) { return device.readDeviceValue(std::move(key)); };
    // The writer keeps this plain pointer for as long as the controller lives, so the secure store
    // must outlive the last write.
    platform::SecureStorage *storage = services.secureStorage;
    // Each write is the person's own choice: a keyring whose unlock prompt was dismissed asks again.
    const Writer write = [device, storage](QString key, std::optional<QString> value) {
        storage->askToUnlockAgain();
        return device.writeDeviceValue(std::move(key), std::move(value));
    };
    // Brightness is taken once here; later changes have to come in through updateSystemBrightness.
    return load(*services.timers, read, write, services.settings->brightness());
}

AppearanceController::AppearanceController(RuvoAppearance appearance, RuvoLayout layout, Brightness brightness,
                                           Writer write, QObject *parent)
    : ChangeNotifier(parent), m_appearance(appearance), m_layout(layout), m_brightness(brightness),
      m_write(std::move(write))
{}

// The classic layout overrides the appearance without changing it, so a stored dark choice takes
// effect again on return to clearDesk.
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

// Only the system mode looks at m_brightness: the classic layout with dark chosen on a dark system
// still gives light.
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
    // The new value is set and announced before the write starts, so the screen does not wait for
    // the store.
    m_appearance = appearance;
    m_unread.remove(appearanceKey);
    notify();
    // System is written as an empty value, which appearanceNamed reads back as system.
    auto storeTask = store(
        appearanceKey, appearance == RuvoAppearance::system ? std::nullopt : std::optional<QString>(name(appearance)));
    co_await std::move(storeTask);
}

QCoro::Task<> AppearanceController::chooseLayout(RuvoLayout layout)
{
    if (layout == m_layout)
        co_return;
    m_layout = layout;
    m_unread.remove(layoutKey);
    notify();
    // Unlike the appearance, the default layout is written by name too.
    auto storeTask = store(layoutKey, name(layout));
    co_await std::move(storeTask);
}

// A failed write does not throw to the caller; it shows up as notSaved, and the choice stays in
// force in memory.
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
    // Listeners hear only of a change: two failures in a row notify once, and the next success
    // notifies again.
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
    // Sent even when a fixed light or dark theme leaves the effective brightness as it was.
    notify();
}

// Only silences notifications: later choices are still kept and written.
void AppearanceController::dispose() { m_disposed = true; }

void AppearanceController::notify()
{
    if (!m_disposed)
        notifyListeners();
}

} // namespace ruvo
