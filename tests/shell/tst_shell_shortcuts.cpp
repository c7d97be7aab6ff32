// Shell keys: matching, the event filter over a widget tree, what each layout does, and
// moving the focus between regions.

#include "shell/shell_controller.h"
#include "shell/shell_keys.h"
#include "shell/ui/shell_regions.h"
#include "shell/ui/shell_scope.h"
#include "shell/ui/shell_shortcuts.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Native scan codes of a made-up keyboard; offscreen reports none of its own.
constexpr quint32 kScanBracketLeft = 0x1001;
constexpr quint32 kScanBracketRight = 0x1002;
constexpr quint32 kScanPeriod = 0x1003;

// Translates the invented scan codes above into HID usages, so a test can press a physical
// position whose character is a different one, such as ü at the left-bracket place.
class FakeKeyPositions : public PhysicalKeyMapper {
public:
    std::optional<quint32> usageOf(const QKeyEvent &event) const override
    {
        switch (event.nativeScanCode()) {
        case kScanBracketLeft:
            return hid::bracketLeft;
        case kScanBracketRight:
            return hid::bracketRight;
        case kScanPeriod:
            return hid::period;
        default:
            // Scan code 0, the default in press(), ends up here. Such a key has no known position
            // and can match only by its logical key.
            return std::nullopt;
        }
    }
};

// Builds the plain KeyInput for the matcher tests, which need no widgets or events. The modifiers
// are found by substring, so "ctrl alt" sets both flags, order and separator do not matter, and a
// misspelt word sets nothing without any complaint.
KeyInput input(int key, const QString &mods, quint32 physical = 0, bool repeat = false, bool up = false)
{
    KeyInput in;
    in.key = key;
    in.ctrl = mods.contains("ctrl");
    in.meta = mods.contains("meta");
    in.alt = mods.contains("alt");
    in.shift = mods.contains("shift");
    // Zero stands for "position unknown" and leaves the field at its default, instead of storing 0
    // as if it were a real usage.
    if (physical)
        in.physical = physical;
    in.repeat = repeat;
    in.up = up;
    return in;
}

// Reads the same modifier words as input(), so a chord is spelt alike in the match table and in
// press().
Qt::KeyboardModifiers modifiers(const QString &mods)
{
    Qt::KeyboardModifiers m;
    if (mods.contains("ctrl"))
        m |= Qt::ControlModifier;
    if (mods.contains("meta"))
        m |= Qt::MetaModifier;
    if (mods.contains("alt"))
        m |= Qt::AltModifier;
    if (mods.contains("shift"))
        m |= Qt::ShiftModifier;
    return m;
}

// Delivers a key the way the window system does: a ShortcutOverride to the focus target, going up
// its parents until someone claims it, then the key press itself. Answers whether the override was
// claimed (by the shell or a component that wants the key).
bool press(QWidget *target, int key, const QString &mods = {}, quint32 scan = 0, bool repeat = false)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers(mods), scan, 0, 0, QString(), repeat);
    // A Qt event starts out accepted. Without this, an override that no widget touched would come
    // back as claimed and press() would answer true for every key.
    override.ignore();
    // notify() rather than sendEvent(), which would clear the spontaneous flag.
    QSpontaneKeyEvent::setSpontaneous(&override);
    qApp->notify(target, &override);
    QKeyEvent ev(QEvent::KeyPress, key, modifiers(mods), scan, 0, 0, QString(), repeat);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    // The focus is looked up again here because handling the override may have moved it, as when
    // Alt+Down opens a conversation and focuses the composer. The press is sent even if the
    // override was claimed, so keeping a handled key away from the new focus widget is up to the
    // shell. The target itself is the fallback when nothing has the focus.
    qApp->notify(QApplication::focusWidget() ? QApplication::focusWidget() : target, &ev);
    // Only the override's flag is reported. What became of the press has to be checked separately,
    // for example through KeyRecorder::pressed.
    return override.isAccepted();
}

// Records the key presses that reach it, then behaves as a button (which moves the focus with
// the arrow keys).
class KeyRecorder : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Keys in order of arrival. A press swallowed on its way never gets here, so an empty list
    // shows that nothing slipped through.
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        pressed << e->key();
        // The base class still has to run: it is what would move the focus on an arrow key, and a
        // test relies on that to notice an Alt+Down that got past the shell.
        QPushButton::keyPressEvent(e);
    }
};

// Wants Escape for itself, claiming it before shortcuts as Qt widgets do.
class EscapeEater : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Counts key presses, not overrides, so one press() that reaches this widget adds exactly 1.
    int escapes = 0;

protected:
    bool event(QEvent *e) override
    {
        // Accepting and returning true ends the override's way up the parents. It is not counted
        // here, since press() sends an override and a press for the same key and the total would
        // be 2.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
        return QPushButton::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            ++escapes;
            e->accept();
        } else {
            QPushButton::keyPressEvent(e);
        }
    }
};

// QApplication::focusWidget() answers only for the active window, so a test has to call this
// before it relies on the focus or on press().
void activate(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

// The slots share no state: each one builds its own widgets, controller and shortcuts. A slot
// ending in _data supplies the rows for the slot of the same name. The matcher slots call plain
// functions, while the ones that use press() go through real event delivery.
class TestShellShortcuts : public QObject {
    Q_OBJECT
private slots:
    void match_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("mods");
        QTest::addColumn<int>("physical");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("expected");

        const int none = 0;
        // Cast to int because the "physical" column holds int; match() casts back to quint32.
        const int bl = int(hid::bracketLeft), br = int(hid::bracketRight), pd = int(hid::period);
        // The values are streamed in the order of the addColumn() calls, and Qt Test checks their
        // types against the columns. That is why the C strings are wrapped in QString.
        auto row = [](const char *name, int key, const char *mods, int phys, bool rep, bool up, bool edit,
                      const char *exp) {
            QTest::newRow(name) << key << QString(mods) << phys << rep << up << edit << QString(exp);
        };
        row("Ctrl+K", Qt::Key_K, "ctrl", none, false, false, false, "search");
        row("Cmd+K", Qt::Key_K, "meta", none, false, false, false, "search");
        row("Ctrl+K while editing", Qt::Key_K, "ctrl", none, false, false, true, "search");
        row("Ctrl+Cmd+K", Qt::Key_K, "ctrl meta", none, false, false, false, "-");
        row("Ctrl+Shift+K", Qt::Key_K, "ctrl shift", none, false, false, false, "-");
        // Windows reports AltGr as Ctrl+Alt, so a chord with both must match nothing, or typing a
        // character with AltGr would trigger the shell.
        row("Ctrl+Alt+K (AltGr)", Qt::Key_K, "ctrl alt", none, false, false, false, "-");
        row("Ctrl+K repeat", Qt::Key_K, "ctrl", none, true, false, false, "-");
        row("Ctrl+K key up", Qt::Key_K, "ctrl", none, false, true, false, "-");
        row("K alone", Qt::Key_K, "", none, false, false, false, "-");
        // The position decides, not the character: the key types ü, but sits where the left
        // bracket is on a US keyboard, so the result is "back".
        row("Ctrl at left-bracket position types ü", Qt::Key_Udiaeresis, "ctrl", bl, false, false, false, "back");
        row("Ctrl at right-bracket position types +", Qt::Key_Plus, "ctrl", br, false, false, false, "forward");
        // The reverse case. The bracket character without a known position matches nothing, while
        // the period below is found by its character as well as by its position.
        row("bracket character elsewhere", Qt::Key_BracketLeft, "ctrl", none, false, false, false, "-");
        row("AltGr at the bracket position", Qt::Key_BracketLeft, "ctrl alt", bl, false, false, false, "-");
        row("Cmd+[ repeat", Qt::Key_BracketLeft, "meta", bl, true, false, false, "-");
        row("Ctrl+. logical", Qt::Key_Period, "ctrl", none, false, false, false, "region");
        row("Ctrl at period position types :", Qt::Key_Colon, "ctrl", pd, false, false, false, "region");
        row("Ctrl+Shift+.", Qt::Key_Period, "ctrl shift", pd, false, false, false, "-");
        row("Alt+Up", Qt::Key_Up, "alt", none, false, false, false, "previous");
        row("Alt+Down", Qt::Key_Down, "alt", none, false, false, false, "next");
        // Alt+Up and Alt+Down step through a list, so holding the key has to keep going. The
        // repeat rows for search, back and escape expect no match.
        row("Alt+Down repeat", Qt::Key_Down, "alt", none, true, false, false, "next");
        // While text is being edited, Alt+arrow and Escape belong to the field. Ctrl+K has no such
        // exception, as its own editing row shows.
        row("Alt+Down while editing", Qt::Key_Down, "alt", none, false, false, true, "-");
        row("Alt+Shift+Down", Qt::Key_Down, "alt shift", none, false, false, false, "-");
        row("Ctrl+Alt+Down", Qt::Key_Down, "ctrl alt", none, false, false, false, "-");
        row("Cmd+Alt+Down", Qt::Key_Down, "meta alt", none, false, false, false, "-");
        row("Down alone", Qt::Key_Down, "", none, false, false, false, "-");
        row("Escape", Qt::Key_Escape, "", none, false, false, false, "escape");
        row("Escape while editing", Qt::Key_Escape, "", none, false, false, true, "-");
        row("Escape repeat", Qt::Key_Escape, "", none, true, false, false, "-");
        row("Shift+Escape", Qt::Key_Escape, "shift", none, false, false, false, "-");
        row("Escape up", Qt::Key_Escape, "", none, false, true, false, "-");
    }

    void match()
    {
        QFETCH(int, key);
        QFETCH(QString, mods);
        QFETCH(int, physical);
        QFETCH(bool, repeat);
        QFETCH(bool, up);
        QFETCH(bool, editing);
        QFETCH(QString, expected);
        // An empty result becomes "-", so one string column covers both a match and no match. For
        // the ü row, input() sets ctrl and the left-bracket usage, and nameOf() turns the result
        // into "back".
        const auto got = matchShellKey(input(key, mods, quint32(physical), repeat, up), editing);
        QCOMPARE(got ? nameOf(*got) : QStringLiteral("-"), expected);
    }

    // The classic matcher knows only the search key and takes no editing flag. As in
    // matchShellKey(), exactly one of Ctrl and Cmd must be held, without Shift or Alt, but here a
    // repeat matches too.
    void matchClassic()
    {
        QVERIFY(matchClassicSearch(input(Qt::Key_K, "ctrl")));
        QVERIFY(matchClassicSearch(input(Qt::Key_K, "meta", 0, true))); // repeats count
        QVERIFY(!matchClassicSearch(input(Qt::Key_K, "ctrl", 0, false, true)));
        QVERIFY(!matchClassicSearch(input(Qt::Key_K, "ctrl shift")));
        QVERIFY(!matchClassicSearch(input(Qt::Key_K, "ctrl alt")));
        QVERIFY(!matchClassicSearch(input(Qt::Key_K, "ctrl meta")));
        QVERIFY(!matchClassicSearch(input(Qt::Key_Period, "ctrl")));
    }

    // Runs keys through the whole delivery path. The handler notes every key it is offered in
    // "seen" and answers with "handle", so the test can switch between a shell that takes its keys
    // and one that declines them.
    void filterSeesWhatNothingInsideClaims()
    {
        QWidget root;
        auto *layout = new QVBoxLayout(&root);
        auto *field = new QLineEdit(&root);
        auto *button = new KeyRecorder("Open", &root);
        auto *other = new KeyRecorder("Other", &root);
        auto *eater = new EscapeEater("Menu", &root);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(other);
        layout->addWidget(eater);
        QStringList seen;
        bool handle = true;
        FakeKeyPositions keys;
        new ShellShortcuts(
            &root,
            [&](ShellKey k) {
                seen << nameOf(k);
                return handle;
            },
            ShellShortcuts::Mode::clearDesk, &keys);
        activate(root);

        button->setFocus();
        QVERIFY(!ShellShortcuts::editing());
        // The logical key is ü, so "back" can come only from the scan code that FakeKeyPositions
        // translates.
        QVERIFY(press(button, Qt::Key_Udiaeresis, "ctrl", kScanBracketLeft));
        QVERIFY(press(button, Qt::Key_Plus, "ctrl", kScanBracketRight));
        QVERIFY(press(button, Qt::Key_Colon, "ctrl", kScanPeriod));
        QVERIFY(press(button, Qt::Key_Escape));
        // A button moves the focus on arrow keys; the shell's Alt+Down comes first.
        QVERIFY(press(button, Qt::Key_Down, "alt"));
        QVERIFY(button->pressed.isEmpty());                      // handled keys are not delivered again
        QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier); // QtTest's own delivery
        // The order matches the presses above. press() sends two events per key, yet each name
        // appears once, so the handler is asked only once for a key it has handled.
        QCOMPARE(seen, QStringList({"back", "forward", "region", "escape", "next", "search"}));
        QCOMPARE(button->pressed, QList<int>({Qt::Key_Control})); // only the modifier's own press
        // The focus is where it was, so the button never acted on the Alt+Down.
        QCOMPARE(QApplication::focusWidget(), button);

        // A component that claims Escape keeps it.
        seen.clear();
        eater->setFocus();
        // True only says that someone claimed the override, and here that is the widget itself.
        // The empty "seen" list below proves that the shell was not asked.
        QVERIFY(press(eater, Qt::Key_Escape));
        QVERIFY(seen.isEmpty());
        QCOMPARE(eater->escapes, 1);

        // In a text field only the command keys reach the shell.
        field->setFocus();
        QVERIFY(ShellShortcuts::editing());
        // Neither the shell nor the line edit claims these two keys. The next comparison shows
        // that the handler was not called for them either, as "back" is the only entry.
        QVERIFY(!press(field, Qt::Key_Down, "alt"));
        QVERIFY(!press(field, Qt::Key_Escape));
        QVERIFY(press(field, Qt::Key_Udiaeresis, "ctrl", kScanBracketLeft));
        QCOMPARE(seen, QStringList({"back"}));
        // The focus stays on the field, but a read-only one takes no typing and does not count as
        // editing.
        field->setReadOnly(true);
        QVERIFY(!ShellShortcuts::editing());

        // Keys the shell does not handle go on to the focused widget.
        seen.clear();
        // The handler captured this variable by reference, so the existing ShellShortcuts starts
        // declining keys without being rebuilt.
        handle = false;
        other->setFocus();
        QVERIFY(!press(other, Qt::Key_Escape));
        QVERIFY(!press(other, Qt::Key_K, "ctrl", 0, true)); // a repeat matches nothing
        // Escape was offered and declined, and appears once although both an override and a press
        // went through. The repeated Ctrl+K was never offered.
        QCOMPARE(seen, QStringList({"escape"}));
        QCOMPARE(other->pressed, QList<int>({Qt::Key_Escape, Qt::Key_K}));
    }

    // Key events need a focused widget. If nothing has the focus when the window first shows, the
    // root takes it, but a focus chosen beforehand must be kept.
    void takesFocusOnFirstShow()
    {
        QWidget root;
        new QLabel("nothing focusable", &root);
        new ShellShortcuts(&root, [](ShellKey) { return true; });
        activate(root);
        QCOMPARE(QApplication::focusWidget(), &root);

        QWidget other;
        auto *field = new QLineEdit(&other);
        // Qt remembers setFocus() on a widget that is not visible yet and applies it once the
        // window is shown, so this choice already exists when the shortcuts are installed.
        field->setFocus();
        new ShellShortcuts(&other, [](ShellKey) { return true; });
        activate(other);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void classicMode()
    {
        QWidget root;
        auto *field = new QLineEdit(&root);
        int opened = 0;
        new ShellShortcuts(
            &root,
            [&](ShellKey k) {
                // Adds 1 for search and 0 for any other key. The handler claims whatever it is
                // offered, so the false results below mean that those keys were not offered at
                // all.
                opened += k == ShellKey::search;
                return true;
            },
            ShellShortcuts::Mode::classic);
        activate(root);
        root.setFocus();
        QVERIFY(press(&root, Qt::Key_K, "ctrl"));
        QVERIFY(press(&root, Qt::Key_K, "meta", 0, true)); // repeats count here
        QVERIFY(!press(&root, Qt::Key_Escape));
        QVERIFY(!press(&root, Qt::Key_Down, "alt"));
        QVERIFY(!press(&root, Qt::Key_Udiaeresis, "ctrl", kScanBracketLeft));
        QCOMPARE(opened, 2);
        // No text-field test, unless the platform makes Ctrl+K a line-editing key.
        const bool lineKey =
            QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine).contains(QKeySequence(Qt::CTRL | Qt::Key_K));
        field->setFocus();
        // True on every platform, because either the shell or the line edit claims the key. Only
        // the counter below tells them apart: it stays at 2 if the field kept Ctrl+K and goes to 3
        // if the shell got it.
        QCOMPARE(press(field, Qt::Key_K, "ctrl"), true);
        QCOMPARE(opened, lineKey ? 2 : 3);
    }

    // Starts with no conversation open and the order a, b, c. The first press opens a, two repeats
    // open b and c, and the next repeat finds no neighbour and is declined. Alt+Up then goes back
    // to b.
    void heldAltDownWalksTheListAndStops()
    {
        QWidget root;
        auto *button = new QWidget(&root);
        button->setFocusPolicy(Qt::StrongFocus);
        ShellController shell;
        shell.setVisibleOrder({"a", "b", "c"});
        QStringList opened;
        ShellKeyContext ctx;
        ctx.controller = &shell;
        // Only "gone" is refused, which matters in the last step, where it is the neighbour of the
        // open conversation.
        ctx.isListed = [](const QString &id) { return id != "gone"; };
        auto *composer = new KeyRecorder("composer", &root);
        // Opening a conversation moves the focus; the handled press must not follow it.
        ctx.openConversation = [&](const QString &id) {
            // Opening is left to this callback, so it has to move the controller itself. If it
            // only noted the id, the controller would still hold the old conversation and the walk
            // could not advance.
            opened << id;
            shell.openConversation(id);
            composer->setFocus();
        };
        new ShellShortcuts(&root, [&](ShellKey k) { return handleShellKey(k, ShellLayout::desktop, ctx); });
        activate(root);
        button->setFocus();

        // The override goes to the button, but by the time the press is sent the composer has the
        // focus. Its empty list shows that the second half of a handled key was held back.
        QVERIFY(press(button, Qt::Key_Down, "alt"));
        QVERIFY(composer->pressed.isEmpty());
        for (int i = 0; i < 2; ++i)
            QVERIFY(press(composer, Qt::Key_Down, "alt", 0, true));
        QVERIFY(composer->pressed.isEmpty());
        QVERIFY(!press(composer, Qt::Key_Down, "alt", 0, true)); // at the end: not handled
        QCOMPARE(opened, QStringList({"a", "b", "c"}));
        QVERIFY(press(composer, Qt::Key_Up, "alt", 0, true));
        QCOMPARE(shell.conversationId(), std::optional<QString>("b"));

        // A neighbour the shell no longer lists is not opened.
        shell.setVisibleOrder({"b", "gone"});
        QVERIFY(!press(composer, Qt::Key_Down, "alt"));
        QCOMPARE(shell.conversationId(), std::optional<QString>("b"));
    }

    void layoutActions_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("setup"); // ops on the controller before the key
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("after"); // state after: "folded", "list", "conv:<id>", "-"

        auto row = [](const char *name, const char *layout, const char *setup, const char *key, bool handled,
                      const char *after) {
            QTest::newRow(name) << QString(layout) << QString(setup) << QString(key) << handled << QString(after);
        };
        row("search everywhere: phone", "phone", "", "search", true, "-");
        row("search everywhere: desktop", "desktop", "", "search", true, "-");
        // Opening a and then b leaves a one step behind, so back shows a. The phone row below has
        // the same setup, but there the key is declined and b stays.
        row("back on desktop", "desktop", "open:a open:b", "back", true, "conv:a");
        row("back without history", "mid", "", "back", false, "-");
        row("back on phone", "phone", "open:a open:b", "back", false, "conv:b");
        // Going back from the only opened conversation leaves it ahead in the history, so forward
        // can return to a.
        row("forward on mid", "mid", "open:a back", "forward", true, "conv:a");
        row("next on phone", "phone", "", "next", false, "-");
        // On desktop, Escape folds the open tray, also when the conversation was opened through
        // the inbox. The next rows change the setup so that it is declined: a conversation from
        // the list, another pane, an open right pane, or a tray that is already folded.
        row("escape folds the inbox tray", "desktop", "", "escape", true, "folded");
        row("escape with a conversation opened through the inbox", "desktop", "open:a@inbox", "escape", true, "folded");
        row("escape with a conversation from the list", "desktop", "open:a", "escape", false, "-");
        row("escape on the saved pane", "desktop", "pane:saved", "escape", false, "-");
        row("escape with the right pane open", "desktop", "open:a@inbox rightpane", "escape", false, "-");
        row("escape with the tray folded", "desktop", "fold", "escape", false, "-");
        // In the mid layout Escape closes the conversation and leaves the tray alone, so it has
        // nothing to do once the list is showing.
        row("escape in mid goes back to the list", "mid", "open:a", "escape", true, "list");
        row("escape in mid on the list", "mid", "", "escape", false, "-");
        row("escape on phone", "phone", "open:a", "escape", false, "-");
        row("region on phone", "phone", "", "region", false, "-");
    }

    // Replays the setup words from left to right on a fresh controller, notes the state, sends one
    // key straight to handleShellKey() without any widgets, and compares the state with what was
    // noted.
    void layoutActions()
    {
        QFETCH(QString, layout);
        QFETCH(QString, setup);
        QFETCH(QString, key);
        QFETCH(bool, handled);
        QFETCH(QString, after);

        ShellController shell;
        for (const QString &op : setup.split(' ', Qt::SkipEmptyParts)) {
            if (op.startsWith("open:")) {
                // For "open:a@inbox", mid(5) leaves "a@inbox" and section() cuts it to "a".
                // Without an @ the whole rest is the id, and the "via" option keeps its default.
                const QString id = op.mid(5).section('@', 0, 0);
                ShellController::OpenOptions o;
                if (op.contains('@'))
                    o.via = ShellPane::inbox;
                shell.openConversation(id, o);
            } else if (op == "pane:saved") {
                shell.openPane(ShellPane::saved);
            } else if (op == "back") {
                shell.back();
            } else if (op == "rightpane") {
                shell.setRightPaneOpen(true);
            } else if (op == "fold") {
                shell.setTrayFolded(true);
            }
        }
        // Read after the setup and before the key, so the checks see only what the key changed. In
        // the "fold" row this is already true.
        const bool wasFolded = shell.trayFolded();
        const bool wasShown = shell.conversationShown();
        int switcher = 0;
        ShellKeyContext ctx;
        ctx.controller = &shell;
        ctx.openQuickSwitcher = [&] { ++switcher; };
        ctx.isListed = [](const QString &) { return true; };
        ctx.openConversation = [&](const QString &id) { shell.openConversation(id); };

        // The index is cast to ShellKey, so this list must keep the order of the enum: "back" is
        // at 1 and becomes ShellKey(1). A new key in the enum needs its name at the same place
        // here.
        static const QStringList names{"search", "back", "forward", "previous", "next", "region", "escape"};
        const ShellLayout l = layout == "phone" ? ShellLayout::phone
                              : layout == "mid" ? ShellLayout::mid
                                                : ShellLayout::desktop;
        QCOMPARE(handleShellKey(ShellKey(names.indexOf(key)), l, ctx), handled);
        // The switcher opens exactly once for search and not at all for the other keys.
        QCOMPARE(switcher, key == "search" ? 1 : 0);
        // Every outcome other than "folded" also demands that the tray stayed as it was, so a key
        // that folds it by accident fails in the "list" and "conv:" rows too.
        if (after == "folded")
            QVERIFY(!wasFolded && shell.trayFolded());
        else
            QCOMPARE(shell.trayFolded(), wasFolded);
        if (after == "list")
            QVERIFY(wasShown && !shell.conversationShown());
        if (after.startsWith("conv:"))
            QCOMPARE(shell.conversationId(), std::optional(after.mid(5)));
    }

    // Each region tests a different way to find a focus target: a hidden button before a nested
    // one in a, a label before a text field in b, and only a label in c. The button outside gives
    // a start that belongs to no region.
    void regionCycling()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *a = new QWidget(&window);
        auto *b = new QWidget(&window);
        auto *c = new QWidget(&window);
        for (QWidget *w : {a, b, c})
            row->addWidget(w);
        auto *aLayout = new QVBoxLayout(a);
        auto *hiddenButton = new QPushButton("hidden", a);
        auto *aGroup = new QWidget(a); // focusable element nested one level down
        auto *a1 = new QPushButton("first", aGroup);
        (new QVBoxLayout(aGroup))->addWidget(a1);
        aLayout->addWidget(hiddenButton);
        aLayout->addWidget(aGroup);
        auto *bLayout = new QVBoxLayout(b);
        auto *bLabel = new QLabel("Inbox", b);
        auto *b1 = new QLineEdit(b);
        bLayout->addWidget(bLabel);
        bLayout->addWidget(b1);
        (new QVBoxLayout(c))->addWidget(new QLabel("Pick a conversation", c));
        auto *outside = new QPushButton("outside", &window);
        row->addWidget(outside);

        ShellRegions regions;
        regions.attach(ShellRegions::A, a);
        regions.attach(ShellRegions::B, b);
        regions.attach(ShellRegions::C, c);
        QCOMPARE(regions.all(), QList<QWidget *>({a, b, c}));
        QCOMPARE(ShellRegions::label(ShellRegions::B), "Region B");

        ShellController shell;
        ShellKeyContext ctx;
        ctx.controller = &shell;
        ctx.regions = &regions;
        FakeKeyPositions keys;
        new ShellShortcuts(
            &window, [&](ShellKey k) { return handleShellKey(k, ShellLayout::desktop, ctx); },
            ShellShortcuts::Mode::clearDesk, &keys);
        activate(window);
        // This is the first button in region a, so the cycle has to pass over it and go down into
        // the group to reach a1.
        hiddenButton->hide();
        outside->setFocus();

        // Ctrl+. from outside every region starts at the sidebar; then tray, main, sidebar.
        auto cycleByKey = [&] {
            // Sending the key to the current focus widget makes each call go on from where the
            // last one ended. No scan code is passed, so the period is matched by its character.
            QWidget *from = QApplication::focusWidget();
            return press(from ? from : &window, Qt::Key_Period, "ctrl");
        };
        QVERIFY(cycleByKey());
        QCOMPARE(QApplication::focusWidget(), a1);
        QVERIFY(cycleByKey()); // from a text-free button to a text field
        QCOMPARE(QApplication::focusWidget(), b1);
        QVERIFY(cycleByKey());                    // works while editing too, by physical position
        QCOMPARE(QApplication::focusWidget(), c); // nothing focusable inside: the region itself
        // This key types a colon, so only its scan code identifies it. From c, the last region,
        // the cycle wraps round to a.
        QVERIFY(press(c, Qt::Key_Colon, "ctrl", kScanPeriod));
        QCOMPARE(QApplication::focusWidget(), a1);

        // A hidden tray is skipped (mid layout, or a page in the main column).
        b->hide();
        // Called directly, without a key. From a1 it passes over the hidden b to c, and the second
        // call wraps to a1.
        QVERIFY(regions.cycle());
        QCOMPARE(QApplication::focusWidget(), c);
        QVERIFY(regions.cycle());
        QCOMPARE(QApplication::focusWidget(), a1);

        // Region nodes are not Tab stops themselves.
        QCOMPARE(a->focusPolicy(), Qt::NoFocus);

        // Disposing forgets the regions but leaves the widgets alone, which is why a1 can still be
        // sent a key below.
        regions.dispose();
        QVERIFY(regions.all().isEmpty());
        QVERIFY(!regions.cycle());
        // The key still matches, but with no region to go to the handler declines it, and the
        // override stays unclaimed.
        QVERIFY(!press(a1, Qt::Key_Period, "ctrl"));
    }

    // The lookup goes from a widget up through its parents to the one the controller was published
    // on, and that widget itself counts. A separate window finds nothing.
    void scopeLookup()
    {
        QWidget root;
        auto *inner = new QWidget(&root);
        auto *deep = new QLabel(inner);
        QWidget stranger;
        // On the heap so that it can be deleted while the widgets live on. Publishing does not
        // keep a controller alive, and a later lookup must give null instead of a dangling
        // pointer.
        auto *shell = new ShellController;
        ShellScope::publish(&root, shell);
        QCOMPARE(ShellScope::of(deep), shell);
        QCOMPARE(ShellScope::of(&root), shell);
        QCOMPARE(ShellScope::of(&stranger), nullptr);
        delete shell;
        QCOMPARE(ShellScope::of(deep), nullptr);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellShortcuts)
#include "tst_shell_shortcuts.moc"
