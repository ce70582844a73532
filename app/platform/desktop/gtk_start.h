#pragma once
// GTK on the desktop's display, started once for the program, and where the shell's own files are:
// the icons and the desktop entry, installed beside the program or still in the source tree.

#include <filesystem>
#include <string>

namespace raze::platform::desktop {

// GTK's display backends, in order of preference ("x11" unless changed): called before the
// first gtkStarted() to take effect.
void allowGtkBackends(const std::string& backends);

// Initialises GTK on the first call (main thread); false when there is no display, and the
// shell then keeps its stand-ins (terminal dialogs, a logged note and status).
bool gtkStarted();

// <prefix>/share when the program is installed, else the source tree's app/data.
std::filesystem::path shellDataDir();
// The icon theme folder holding the program's icons (hicolor/scalable/...).
std::filesystem::path iconDir();
// The application's desktop entry.
std::filesystem::path desktopEntryPath();
// What a user's autostart entry is made from: the program's entry, kept out of menus.
std::filesystem::path autostartTemplatePath();

// The names of the status glyphs and of the application's icon.
inline constexpr const char* kIdleIcon = "mirethal-raze-idle-symbolic";
inline constexpr const char* kSharingIcon = "mirethal-raze-sharing-symbolic";
inline constexpr const char* kAppIcon = "mirethal-raze";

}  // namespace raze::platform::desktop
