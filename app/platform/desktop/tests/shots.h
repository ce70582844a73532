#pragma once
// Pictures of the shell's windows taken in a test run, for a person to look at: PNGs under
// $RAZE_ARTIFACTS, else /tmp/raze-shots. Each is checked for its size and for content (text
// on a background: both dark and light pixels).

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

namespace raze::platform::desktop {

struct Shot {
  std::filesystem::path file;
  int width = 0;
  int height = 0;
  bool content = false;
};

std::filesystem::path shotsDir();
// What the X server shows of `widget`'s toplevel window now; none when it is not on screen.
std::optional<Shot> shoot(GtkWidget* widget, const std::string& name);
// The X window id of `widget`'s toplevel, for xdotool.
unsigned long xid(GtkWidget* widget);
// Where the centre of `widget` is on the screen.
std::pair<int, int> centreOnScreen(GtkWidget* widget);
// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const std::string& arguments);

}  // namespace raze::platform::desktop
