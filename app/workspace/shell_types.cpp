/*
 * Maps the shell's enum values to fixed lower-case names, and a pane's name back to its value. The
 * reverse lookup compares against nameOf() itself, so the two directions cannot disagree on
 * spelling.
 */
#include "workspace/shell_types.h"

namespace ruvo {

QString nameOf(ShellPane pane)
{
    switch (pane) {
    case ShellPane::inbox:
        return QStringLiteral("inbox");
    case ShellPane::saved:
        return QStringLiteral("saved");
    case ShellPane::people:
        return QStringLiteral("people");
    case ShellPane::you:
        return QStringLiteral("you");
    case ShellPane::calendar:
        return QStringLiteral("calendar");
    }
    // Reached only by a value outside the enum, such as one cast from a bad integer; the result is
    // then a null string.
    return {};
}

QString nameOf(PhoneTab tab)
{
    switch (tab) {
    case PhoneTab::inbox:
        return QStringLiteral("inbox");
    case PhoneTab::calendar:
        return QStringLiteral("calendar");
    case PhoneTab::chats:
        return QStringLiteral("chats");
    case PhoneTab::people:
        return QStringLiteral("people");
    case PhoneTab::search:
        return QStringLiteral("search");
    case PhoneTab::you:
        return QStringLiteral("you");
    }
    return {};
}

QString nameOf(ShellLayout layout)
{
    switch (layout) {
    case ShellLayout::phone:
        return QStringLiteral("phone");
    case ShellLayout::mid:
        return QStringLiteral("mid");
    case ShellLayout::desktop:
        return QStringLiteral("desktop");
    }
    return {};
}

QString nameOf(SlotState slot)
{
    switch (slot) {
    case SlotState::off:
        return QStringLiteral("off");
    case SlotState::dark:
        return QStringLiteral("dark");
    case SlotState::lit:
        return QStringLiteral("lit");
    case SlotState::ember:
        return QStringLiteral("ember");
    }
    return {};
}

std::optional<ShellPane> shellPaneFromName(const QString &name)
{
    // The panes are listed by hand: a new one must be added here as well as in nameOf(), or its
    // name finds nothing. An empty or unknown name gives nullopt.
    for (ShellPane p : {ShellPane::inbox, ShellPane::saved, ShellPane::people, ShellPane::you, ShellPane::calendar}) {
        if (nameOf(p) == name)
            return p;
    }
    return std::nullopt;
}

} // namespace ruvo
