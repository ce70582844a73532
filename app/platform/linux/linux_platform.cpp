#include "linux_platform.h"

#include "backend_parts.h"
#include "crash_reports.h"
#include "glib_main_loop.h"
#include "key_file_defaults.h"
#include "linux_system_facts.h"
#include "log_line.h"
#include "randr_displays.h"
#include "x_connection.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"
#include "xfixes_cursor.h"

namespace raze::platform::linux_x11 {
namespace {

std::unique_ptr<XConnection> connectToX() {
  std::string error;
  auto x = XConnection::open(&error);
  if (!x) logLine("x11: " + error + "; " + kNoXDisplay);
  return x;
}

// Members are destroyed in reverse order: the X users before the connection, the dialogs'
// reader (which posts to the loop) before the loop.
class X11Platform final : public LinuxPlatform {
 public:
  X11Platform()
      : x_(connectToX()),
        session_(x_.get()),
        displays_(x_.get()),
        cursor_(x_.get()),
        defaults_(configDir() / "defaults.ini"),
        facts_(stateDir(), defaults_),
        capture_(makeCapture(x_.get(), displays_)),
        encoders_(makeVideoEncoders()),
        sound_(makeSoundCapture()),
        input_(makeInputSink(x_.get(), loop_)),
        textFocus_(makeTextFocus(loop_)),
        dialogs_(makeDialogs(loop_)),
        note_(makeNote(loop_)),
        status_(makeStatusItem(loop_)),
        statistics_(makeStatisticsWindow(loop_)),
        output_(makeOutputDiverter()),
        setup_(makeDesktopSetup(x_.get())) {}

  void installCrashHandler() override { linux_x11::installCrashHandler(stateDir()); }

  Platform platform() override {
    return Platform{loop_,     session_,    displays_, cursor_,   defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  *capture_, *encoders_,  *sound_,
                    *input_,   *textFocus_, *output_,  *setup_,   *statistics_};
  }

 private:
  GlibMainLoop loop_;
  std::unique_ptr<XConnection> x_;
  XdgDesktopSession session_;
  RandrDisplays displays_;
  XfixesCursor cursor_;
  KeyFileDefaults defaults_;
  LinuxSystemFacts facts_;
  std::unique_ptr<Capture> capture_;
  std::unique_ptr<VideoEncoders> encoders_;
  std::unique_ptr<SoundCapture> sound_;
  std::unique_ptr<InputSink> input_;
  std::unique_ptr<TextFocus> textFocus_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Note> note_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<StatisticsWindow> statistics_;
  std::unique_ptr<OutputDiverter> output_;
  std::unique_ptr<DesktopSetup> setup_;
};

}  // namespace

std::unique_ptr<LinuxPlatform> makeLinuxPlatform() { return std::make_unique<X11Platform>(); }

}  // namespace raze::platform::linux_x11
