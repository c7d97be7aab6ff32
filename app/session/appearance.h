#pragma once
// The device's colour-scheme and layout choices: read before the first frame, written at each
// change, reachable from every screen.

#include "base/clock.h"
#include "base/notifier.h"
#include "platform/platform_settings.h"
#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <functional>
#include <optional>

namespace ruvo {

enum class RuvoAppearance { system, light, dark };
enum class RuvoLayout { clearDesk, classic };
enum class ThemeMode { system, light, dark };

using platform::Brightness;

class AppearanceController : public ChangeNotifier {
    Q_OBJECT
public:
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using Writer = std::function<QCoro::Task<>(QString key, std::optional<QString> value)>;

    static inline const QString appearanceKey = QStringLiteral("ruvo.appearance.v1");
    static inline const QString layoutKey = QStringLiteral("ruvo.layout.v1");
    static constexpr Millis readLimit{400};

    // Reads both values side by side, each given at most 400 ms; failures and late answers give
    // the defaults. Nothing is written while loading.
    static QCoro::Task<AppearanceController *> load(Timers &timers, Reader read, Writer write, Brightness brightness);
    // The same over the device store of the services' secure store, their timers and the brightness
    // their platform settings report now.
    static QCoro::Task<AppearanceController *> load(const Services &services);

    AppearanceController(RuvoAppearance appearance, RuvoLayout layout, Brightness brightness, Writer write,
                         QObject *parent = nullptr);

    RuvoAppearance appearance() const { return m_appearance; }
    RuvoLayout layout() const { return m_layout; }
    Brightness systemBrightness() const { return m_brightness; }
    bool notSaved() const { return m_notSaved; }
    ThemeMode themeMode() const;
    // The brightness the window shows now: the theme mode resolved against the system.
    Brightness effectiveBrightness() const;

    // The preferences the reads at start could not get (a locked keyring, a store too slow) are
    // read again, once the store has answered something else; a choice made since stays.
    QCoro::Task<> readAgainIfUnread();

    QCoro::Task<> chooseAppearance(RuvoAppearance appearance);
    QCoro::Task<> chooseLayout(RuvoLayout layout);
    void updateSystemBrightness(Brightness brightness);
    void dispose();

    static QString name(RuvoAppearance a);
    static QString name(RuvoLayout l);

private:
    QCoro::Task<> store(QString key, std::optional<QString> value);
    void notify();

    RuvoAppearance m_appearance;
    RuvoLayout m_layout;
    Brightness m_brightness;
    Writer m_write;
    Reader m_read;
    QSet<QString> m_unread;
    bool m_readingAgain = false;
    bool m_notSaved = false;
    bool m_disposed = false;
};

} // namespace ruvo
