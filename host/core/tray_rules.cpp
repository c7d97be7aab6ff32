/*
 * Pure functions that turn a tray message into a decision and a program path into its folder.
 */
#include "tray_rules.h"

namespace ruvo::host {

namespace {
// The mouse and menu messages, as Windows numbers them.
constexpr uint32_t kLeftButtonUp = 0x0202;
constexpr uint32_t kLeftButtonDoubleClick = 0x0203;
constexpr uint32_t kRightButtonUp = 0x0205;
constexpr uint32_t kContextMenu = 0x007B;
} // namespace

TrayClick TrayClickOf(uint32_t message)
{
    switch (message) {
    case kLeftButtonUp:
    case kLeftButtonDoubleClick:
        return TrayClick::Restore;
    case kRightButtonUp:
    case kContextMenu:
        return TrayClick::Menu;
    default:
        return TrayClick::None;
    }
}

// C:\Ruvo\ruvo.exe gives C:\Ruvo. The backslash itself is dropped, so a program in a drive's root
// gives C: alone.
std::u16string WorkingFolderOf(std::u16string_view path)
{
    const auto slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(0, slash));
}

} // namespace ruvo::host
