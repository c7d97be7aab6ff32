#pragma once
// The shell's closed sets. Their order matters where an index is used (tabs, stored names).

#include "kit/theme/slot_state.h"

#include <QString>
#include <optional>

namespace ruvo {

enum class ShellPane { inbox, saved, people, you, calendar };
enum class PhoneTab { inbox, calendar, chats, people, search, you };
enum class ShellLayout { phone, mid, desktop };

QString nameOf(ShellPane pane);
QString nameOf(PhoneTab tab);
QString nameOf(ShellLayout layout);
QString nameOf(SlotState slot);

// Exact, case-sensitive lookup of a pane's name ("inbox", "saved", ...).
std::optional<ShellPane> shellPaneFromName(const QString &name);

} // namespace ruvo
