#pragma once
// Open at login the XDG way: an entry in $XDG_CONFIG_HOME/autostart, made from the
// application's desktop entry. It counts as off when missing, hidden or disabled for GNOME.

#include <filesystem>
#include <optional>
#include <string>

namespace raze::platform::desktop {

// $XDG_CONFIG_HOME/autostart/mirethal-raze.desktop, else ~/.config/autostart/...
std::filesystem::path autostartPath();

bool autostartEnabled(const std::filesystem::path& entry);
// Writes `entry` from the desktop entry at `from` (a built-in one when it cannot be read),
// starting `program`. The error text on failure.
std::optional<std::string> writeAutostart(const std::filesystem::path& entry,
                                          const std::filesystem::path& from,
                                          const std::filesystem::path& program);
std::optional<std::string> removeAutostart(const std::filesystem::path& entry);

}  // namespace raze::platform::desktop
