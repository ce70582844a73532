/*
 * Builds the whole backend for an X11 session as one object and hands out its parts. The shared X
 * connection, which may be null, is opened first and given as a raw pointer to the display server,
 * the monitors, the cursor, capture and input. Members are built in the order of their
 * declaration, and each one takes only what was declared above it, so moving a declaration can
 * hand a part something not yet built.
 */
#include "x11_platform.h"

#include "crash_reports.h"
#include "desktop_parts.h"
#include "display_loss.h"
#include "glib_main_loop.h"
#include "key_file_defaults.h"
#include "linux_system_facts.h"
#include "log_line.h"
#include "media_parts.h"
#include "randr_displays.h"
#include "x11_display_server.h"
#include "x11_parts.h"
#include "x_connection.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"
#include "xfixes_cursor.h"

namespace raze::platform::x11 {
namespace {

// On failure the reason goes to the log and null is returned; construction goes on and the parts
// are given that null.
std::unique_ptr<XConnection> connectToX() {
  std::string error;
  auto x = XConnection::open(&error);
  if (!x) desktop::logLine("x11: " + error + "; " + kNoXDisplay);
  return x;
}

// Members are destroyed in reverse order: the X users before the connection, the dialogs'
// reader (which posts to the loop) before the loop.
class X11Platform final : public Backend {
 public:
  X11Platform()
      : x_(connectToX()),
        server_(x_.get()),
        session_(server_),
        displays_(x_.get()),
        cursor_(x_.get()),
        defaults_(desktop::configDir() / "defaults.ini"),
        facts_(desktop::stateDir(), defaults_),
        capture_(makeCapture(x_.get(), displays_)),
        encoders_(media::makeVideoEncoders()),
        sound_(media::makeSoundCapture()),
        input_(makeInputSink(x_.get(), loop_)),
        textFocus_(desktop::makeTextFocus(loop_, server_)),
        dialogs_(desktop::makeDialogs(loop_)),
        note_(desktop::makeNote(loop_, server_)),
        status_(desktop::makeStatusItem(loop_, server_)),
        statistics_(desktop::makeStatisticsWindow(loop_)),
        output_(media::makeOutputDiverter()),
        setup_(desktop::makeDesktopSetup(server_)) {
    // GTK is started by now (the dialogs above): its handler is the one to replace.
    if (x_) endCleanlyOnDisplayLoss([this] { loop_.terminateNow(); });
  }

  // Uses the same state folder that facts_ was given.
  void installCrashHandler() override { desktop::installCrashHandler(desktop::stateDir()); }

  // The braces fill Platform by position, so this order must follow Platform's own, not that of
  // the members: statistics_ is last here but stands before output_ below.
  Platform platform() override {
    return Platform{loop_,     session_,    displays_, cursor_,   defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  *capture_, *encoders_,  *sound_,
                    *input_,   *textFocus_, *output_,  *setup_,   *statistics_};
  }

 private:
  desktop::GlibMainLoop loop_;
  std::unique_ptr<XConnection> x_;
  X11DisplayServer server_;
  desktop::XdgDesktopSession session_;
  // Stays above capture_, which is made with a reference to it.
  RandrDisplays displays_;
  XfixesCursor cursor_;
  desktop::KeyFileDefaults defaults_;
  desktop::LinuxSystemFacts facts_;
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

// Does not return null: without an X display the backend is still built.
std::unique_ptr<Backend> makeX11Platform() { return std::make_unique<X11Platform>(); }

}  // namespace raze::platform::x11
