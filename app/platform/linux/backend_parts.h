#pragma once
// Each concern of the backend is made by one function, defined beside that concern's code, so
// that the parts grow apart without touching the one place that owns them.

#include <memory>

#include "platform.h"

namespace raze::platform::linux_x11 {

class XConnection;
class RandrDisplays;

// Media: screen capture.
std::unique_ptr<Capture> makeCapture(XConnection* x, RandrDisplays& displays);
// Input: injection and the focused control.
std::unique_ptr<InputSink> makeInputSink(XConnection* x, MainLoop& loop);
std::unique_ptr<TextFocus> makeTextFocus(MainLoop& loop);
// Shell: what the user sees.
std::unique_ptr<Dialogs> makeDialogs(MainLoop& loop);
std::unique_ptr<Note> makeNote(MainLoop& loop);
std::unique_ptr<StatusItem> makeStatusItem(MainLoop& loop);
std::unique_ptr<DesktopSetup> makeDesktopSetup(XConnection* x);

}  // namespace raze::platform::linux_x11
