/*
 * Turns a Qt key event into one of the shell's keys in two steps: KeyInput::from copies the facts
 * of the event, asking a mapper where the key sits, and matchShellKey or matchClassicSearch then
 * decides from those facts alone. The matchers keep no state, so the caller says whether a text
 * field is being edited. Differences between platforms stay inside the native mapper, which knows
 * just the three keys that are matched by position.
 */
#include "shell/shell_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace ruvo {

QString nameOf(ShellKey key)
{
    switch (key) {
    case ShellKey::search:
        return QStringLiteral("search");
    case ShellKey::back:
        return QStringLiteral("back");
    case ShellKey::forward:
        return QStringLiteral("forward");
    case ShellKey::previous:
        return QStringLiteral("previous");
    case ShellKey::next:
        return QStringLiteral("next");
    case ShellKey::region:
        return QStringLiteral("region");
    case ShellKey::escape:
        return QStringLiteral("escape");
    }
    // With no default label above, a compiler that checks enum switches can point out a key added
    // without a name. A value outside the enum gives a null string.
    return {};
}

namespace {

class NativePhysicalKeys final : public PhysicalKeyMapper {
public:
    std::optional<quint32> usageOf(const QKeyEvent &event) const override
    {
        // Qt gives 0 when it has no scan code. The position is then unknown, and only the tests on
        // the logical key can match.
        const quint32 code = event.nativeScanCode();
        if (code == 0)
            return std::nullopt;
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("windows")) {
            // Set-1 scan codes; extended keys carry 0x100 and never match these.
            switch (code) {
            case 0x1A:
                return hid::bracketLeft;
            case 0x1B:
                return hid::bracketRight;
            case 0x34:
                return hid::period;
            default:
                return std::nullopt;
            }
        }
        if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) {
            // XKB key codes are the evdev codes plus 8.
            switch (code) {
            // The left bracket is evdev 26, so 26 + 8 = 34; the period is evdev 52, so 60.
            case 34:
                return hid::bracketLeft;
            case 35:
                return hid::bracketRight;
            case 60:
                return hid::period;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
};

} // namespace

const PhysicalKeyMapper &PhysicalKeyMapper::native()
{
    // Built on first use and kept until the program ends, so callers may hold on to the reference.
    static const NativePhysicalKeys mapper;
    return mapper;
}

KeyInput KeyInput::from(const QKeyEvent &event, const PhysicalKeyMapper &mapper)
{
    KeyInput in;
    in.up = event.type() == QEvent::KeyRelease;
    in.repeat = event.isAutoRepeat();
    in.key = event.key();
    in.physical = mapper.usageOf(event);
    const Qt::KeyboardModifiers m = event.modifiers();
    in.ctrl = m.testFlag(Qt::ControlModifier);
    in.meta = m.testFlag(Qt::MetaModifier);
    in.alt = m.testFlag(Qt::AltModifier);
    in.shift = m.testFlag(Qt::ShiftModifier);
    return in;
}

std::optional<ShellKey> matchShellKey(const KeyInput &in, bool editing)
{
    if (in.up)
        return std::nullopt;
    // Ctrl+Alt is what AltGr gives on Windows: it types characters, never a shortcut.
    if (in.ctrl && in.alt)
        return std::nullopt;

    // Exactly one of Ctrl and Meta must be down, so one rule serves Ctrl+K and Cmd+K while both
    // together match nothing. editing is not tested, so these keys work inside text fields too,
    // and a held key acts once.
    if (in.ctrl != in.meta && !in.alt && !in.shift && !in.repeat) {
        if (in.key == Qt::Key_K)
            return ShellKey::search;
        // Brackets by position, whatever character the layout puts there.
        if (in.physical == hid::bracketLeft)
            return ShellKey::back;
        if (in.physical == hid::bracketRight)
            return ShellKey::forward;
        if (in.key == Qt::Key_Period || in.physical == hid::period)
            return ShellKey::region;
    }

    // Repeats are let through, so holding Alt+Up or Alt+Down keeps stepping. While editing, these
    // keys stay with the text field.
    if (in.alt && !in.ctrl && !in.meta && !in.shift && !editing) {
        if (in.key == Qt::Key_Up)
            return ShellKey::previous;
        if (in.key == Qt::Key_Down)
            return ShellKey::next;
    }

    if (in.key == Qt::Key_Escape && !in.ctrl && !in.meta && !in.alt && !in.shift && !editing && !in.repeat)
        return ShellKey::escape;

    return std::nullopt;
}

bool matchClassicSearch(const KeyInput &in)
{
    return !in.up && in.key == Qt::Key_K && in.ctrl != in.meta && !in.alt && !in.shift;
}

} // namespace ruvo
