// The tray's decisions, apart from the Win32 calls that carry them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ruvo::host {

inline constexpr unsigned kMenuOpen = 167;
inline constexpr unsigned kMenuQuit = 168;
inline constexpr const char16_t *kTrayOpenText = u"Open Ruvo";
inline constexpr const char16_t *kTrayQuitText = u"Quit Ruvo";

// Said once per run, the first time closing the window hides it.
inline constexpr const char16_t *kCloseNoteTitle = u"Ruvo is still running";
inline constexpr const char16_t *kCloseNoteText =
    u"Ruvo will keep running in the notification area so calls and messages can reach you.\n\n"
    u"Right-click the Ruvo icon near the clock and choose Quit Ruvo to close it completely.";

// Closing the window hides it while the program can still be reached: not quitting, the tray
// icon shown and an account bound. Otherwise the window closes and the program ends.
constexpr bool CloseHidesToTray(bool quitting, bool trayAdded, bool accountBound)
{
    return !quitting && trayAdded && accountBound;
}

enum class TrayClick { None, Restore, Menu };

// The tray callback's long parameter is the mouse or menu message itself.
TrayClick TrayClickOf(uint32_t message);

// The folder of a program path: up to its last backslash, or the whole path without one.
std::u16string WorkingFolderOf(std::u16string_view path);

} // namespace ruvo::host
