#pragma once
// The shell's keyboard keys and how a key event matches them. Matching is a pure function of the
// event's facts so every combination can be tested without a window.

#include <QString>
#include <optional>

class QKeyEvent;

namespace ruvo {

enum class ShellKey { search, back, forward, previous, next, region, escape };
QString nameOf(ShellKey key);

// USB HID usages (page 7) of the keys the shell finds by position rather than by character.
namespace hid {
constexpr quint32 bracketLeft = 0x0007002F;
constexpr quint32 bracketRight = 0x00070030;
constexpr quint32 period = 0x00070037;
} // namespace hid

// Tells where on the keyboard a key event's key sits, as a USB HID usage. Qt 6.4 reports only the
// native scan code, and the offscreen platform reports 0, so tests inject their own.
class PhysicalKeyMapper {
public:
    virtual ~PhysicalKeyMapper() = default;
    virtual std::optional<quint32> usageOf(const QKeyEvent &event) const = 0;

    // Maps the native scan codes of the running platform (Windows scan codes, XKB key codes).
    static const PhysicalKeyMapper &native();
};

// The facts of one key event that matching looks at.
struct KeyInput {
    bool up = false;
    bool repeat = false;
    int key = 0;                     // logical key (Qt::Key)
    std::optional<quint32> physical; // HID usage, when known
    bool ctrl = false;
    bool meta = false; // Cmd; the Windows key on Windows
    bool alt = false;
    bool shift = false;

    static KeyInput from(const QKeyEvent &event, const PhysicalKeyMapper &mapper);
};

// The clear-desk shell's key for an event; editing: the focus is in a text field.
std::optional<ShellKey> matchShellKey(const KeyInput &input, bool editing);
// The classic layout's one binding, Ctrl+K or Cmd+K; key repeats count and text fields are not
// excluded.
bool matchClassicSearch(const KeyInput &input);

} // namespace ruvo
