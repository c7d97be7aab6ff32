#pragma once
// Turns the key events that nothing inside the shell claims into the shell's keys, and what the
// clear-desk shell does with each key per layout.
//
// The keys act as shortcuts of the root: they are matched when the ShortcutOverride of a key press
// reaches the root unclaimed (a text field or any widget that wants the key claims it there), and
// a key the shell handled is not delivered as a key press afterwards. So a button or list that
// moves focus with the arrow keys does not swallow Alt+Down.

#include "shell/shell_keys.h"
#include "workspace/shell_types.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ruvo {

class ShellController;
class ShellRegions;

class ShellShortcuts : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        clearDesk, // every shell key, with the text-field and repeat rules
        classic,   // only Ctrl+K or Cmd+K, repeats included, text fields not excluded
    };
    // Answers whether the key was handled; an unhandled event goes on to other handlers.
    using OnKey = std::function<bool(ShellKey)>;

    // Watches root (and becomes its child). mapper, when given, must outlive this object.
    // root takes the focus when first shown if nothing in its window has it.
    ShellShortcuts(QWidget *root, OnKey onKey, Mode mode = Mode::clearDesk, const PhysicalKeyMapper *mapper = nullptr);
    ~ShellShortcuts() override;

    void setMapper(const PhysicalKeyMapper *mapper);
    // The mode is read at each key from modeOf, for a root that stays while the layout changes.
    void followMode(std::function<Mode()> modeOf) { m_modeOf = std::move(modeOf); }

    // The keyboard focus is in an editable text field, or inside one.
    static bool editing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onShortcutOverride(QKeyEvent *event);
    void stopSwallowing();

    struct Pending {
        int key;
        Qt::KeyboardModifiers modifiers;
    };

    QPointer<QWidget> m_root;
    std::optional<Pending> m_swallow; // the press of a key the shell handled
    OnKey m_onKey;
    Mode m_mode;
    std::function<Mode()> m_modeOf;
    const PhysicalKeyMapper *m_mapper;
    bool m_shownOnce = false;
};

// What the clear-desk shell needs to act on a key.
struct ShellKeyContext {
    ShellController *controller = nullptr;
    ShellRegions *regions = nullptr;
    std::function<void()> openQuickSwitcher;
    // Whether the shell lists a conversation id.
    std::function<bool(const QString &)> isListed;
    // Opens a listed conversation from the list (no via pane).
    std::function<void(const QString &)> openConversation;
};

// Acts on a shell key for the layout; answers whether it was handled.
bool handleShellKey(ShellKey key, ShellLayout layout, const ShellKeyContext &context);

} // namespace ruvo
