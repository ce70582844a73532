#pragma once
// Each concern of the backend is made by one function, defined beside that concern's code, so
// that the parts grow apart without touching the one place that owns them.

#include <memory>

#include "platform.h"

namespace raze::platform::linux_x11 {

class XConnection;
class RandrDisplays;

// Media: screen capture, video encoders, sound.
std::unique_ptr<Capture> makeCapture(XConnection* x, RandrDisplays& displays);
std::unique_ptr<VideoEncoders> makeVideoEncoders();
std::unique_ptr<SoundCapture> makeSoundCapture();
// Input: injection and the focused control.
std::unique_ptr<InputSink> makeInputSink(XConnection* x, MainLoop& loop);
std::unique_ptr<TextFocus> makeTextFocus(MainLoop& loop);
// Sound only in the headset.
std::unique_ptr<OutputDiverter> makeOutputDiverter();
// Shell: what the user sees.
std::unique_ptr<Dialogs> makeDialogs(MainLoop& loop);
std::unique_ptr<Note> makeNote(MainLoop& loop);
std::unique_ptr<StatusItem> makeStatusItem(MainLoop& loop);
std::unique_ptr<StatisticsWindow> makeStatisticsWindow(MainLoop& loop);
std::unique_ptr<DesktopSetup> makeDesktopSetup(XConnection* x);

}  // namespace raze::platform::linux_x11
