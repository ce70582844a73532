#pragma once
// The user's folders by the XDG base-directory rules: a variable counts only when it holds an
// absolute path; otherwise the folder under the home directory is used.

#include <filesystem>

namespace raze::platform::desktop {

// $XDG_DATA_HOME/MirethalLink, else ~/.local/share/MirethalLink: where the terminal host keeps
// host.key and paired.txt too.
std::filesystem::path dataDir();
// $XDG_STATE_HOME/MirethalLink, else ~/.local/state/MirethalLink: logs and crash reports.
std::filesystem::path stateDir();
// $XDG_CONFIG_HOME/MirethalLink, else ~/.config/MirethalLink.
std::filesystem::path configDir();
// $XDG_RUNTIME_DIR/mirethal-raze.lock, else mirethal-raze.lock in the private stateDir().
std::filesystem::path instanceLockPath();

}  // namespace raze::platform::desktop
