#pragma once
// The desktop shell's parts every backend takes, each made beside its own code: what the user
// sees (GTK where there is a display, the terminal and the log where there is none), the
// focused control from the accessibility bus, and the desktop's setup. `server` tells what
// only the display server knows; it must outlive what is made here.

#include <memory>

#include "display_server.h"
#include "platform.h"

namespace raze::platform::desktop {

std::unique_ptr<Dialogs> makeDialogs(MainLoop& loop);
std::unique_ptr<Note> makeNote(MainLoop& loop, const DisplayServer& server);
std::unique_ptr<StatusItem> makeStatusItem(MainLoop& loop, const DisplayServer& server);
std::unique_ptr<StatisticsWindow> makeStatisticsWindow(MainLoop& loop);
std::unique_ptr<TextFocus> makeTextFocus(MainLoop& loop, const DisplayServer& server);
std::unique_ptr<DesktopSetup> makeDesktopSetup(const DisplayServer& server);

}  // namespace raze::platform::desktop
