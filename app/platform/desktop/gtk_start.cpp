/*
 * Starts GTK at most once and finds the folder of the program's data files. Both answers are
 * worked out on first use and kept in function-local statics, so a failed start is not tried
 * again. Starting GTK also settles the data folder, since the icon path is registered then.
 */
#include "gtk_start.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "log_line.h"

namespace raze::platform::desktop {
namespace {

std::filesystem::path executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// The X11 backend reads the screen through X: GTK must draw on the same server.
std::string& allowedBackends() {
  static std::string backends = "x11";
  return backends;
}

}  // namespace

void allowGtkBackends(const std::string& backends) { allowedBackends() = backends; }

bool gtkStarted() {
  static const bool started = [] {
    gdk_set_allowed_backends(allowedBackends().c_str());
    // Unlike gtk_init, this returns false without a display instead of ending the program.
    if (!gtk_init_check(nullptr, nullptr)) {
      logLine("gtk: no display; dialogs on the terminal, note and status in the log");
      return false;
    }
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), iconDir().c_str());
    return true;
  }();
  return started;
}

std::filesystem::path shellDataDir() {
  static const std::filesystem::path dir = [] {
    // Two levels up from the program: /usr/bin/name gives /usr/share. The folder counts only if
    // the desktop entry is in it.
    const auto installed = executable().parent_path().parent_path() / "share";
    std::error_code ec;
    if (std::filesystem::exists(installed / "applications/mirethal-raze.desktop", ec)) {
      return installed;
    }
    return std::filesystem::path(RAZE_SHELL_DATA_DIR);
  }();
  return dir;
}

std::filesystem::path iconDir() { return shellDataDir() / "icons"; }

std::filesystem::path desktopEntryPath() {
  return shellDataDir() / "applications/mirethal-raze.desktop";
}

std::filesystem::path autostartTemplatePath() {
  return shellDataDir() / "mirethal-raze/autostart.desktop";
}

}  // namespace raze::platform::desktop
