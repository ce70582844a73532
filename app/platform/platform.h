#pragma once
// Everything the application asks of the system, as one bundle of references. A backend owns
// the objects and hands this out; the application logic sees nothing else of it.

#include "capture.h"
#include "cursor.h"
#include "defaults.h"
#include "desktop_session.h"
#include "desktop_setup.h"
#include "dialogs.h"
#include "displays.h"
#include "input_sink.h"
#include "main_loop.h"
#include "output_diverter.h"
#include "sound_capture.h"
#include "statistics_window.h"
#include "system_facts.h"
#include "video_encoder.h"

namespace raze::platform {

struct Platform {
  MainLoop& loop;
  DesktopSession& session;
  Displays& displays;
  Cursor& cursor;
  Defaults& defaults;
  SystemFacts& facts;
  Dialogs& dialogs;
  Note& note;
  StatusItem& status;
  Capture& capture;
  VideoEncoders& encoders;
  SoundCapture& sound;
  InputSink& input;
  TextFocus& textFocus;
  OutputDiverter& output;
  DesktopSetup& setup;
  StatisticsWindow& statistics;
};

}  // namespace raze::platform
