// The shell's parts: GTK windows and the tray where there is a display, the terminal and the
// log where there is none.
#include "desktop_parts.h"

#include "gtk_dialogs.h"
#include "gtk_note.h"
#include "gtk_start.h"
#include "gtk_statistics_window.h"
#include "indicator_tray.h"
#include "logged_note.h"
#include "logged_status_item.h"
#include "terminal_dialogs.h"

namespace raze::platform::desktop {

std::unique_ptr<Dialogs> makeDialogs(MainLoop& loop) {
  if (gtkStarted()) return std::make_unique<GtkDialogs>(loop);
  return std::make_unique<TerminalDialogs>(loop);
}

std::unique_ptr<Note> makeNote(MainLoop& loop, const DisplayServer& server) {
  if (gtkStarted()) return std::make_unique<GtkNote>(loop, server);
  return std::make_unique<LoggedNote>();
}

std::unique_ptr<StatusItem> makeStatusItem(MainLoop& loop, const DisplayServer& server) {
  if (gtkStarted()) return std::make_unique<IndicatorTray>(loop, server);
  return std::make_unique<LoggedStatusItem>();
}

std::unique_ptr<StatisticsWindow> makeStatisticsWindow(MainLoop& loop) {
  if (gtkStarted()) return std::make_unique<GtkStatisticsWindow>(loop);
  return std::make_unique<LoggedStatisticsWindow>();
}

}  // namespace raze::platform::desktop
