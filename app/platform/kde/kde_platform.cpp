/*
 * Assembles the backend for a KWin desktop from the compositor connection, KWin's globals and the
 * shared desktop and media parts. kwinOffered() probes with a connection of its own whether KWin
 * grants both screen casting and fake input. makeKdePlatform() builds the lasting set, whose parts
 * borrow one another by pointer or reference, so the order of the members matters. The shell's
 * setup is wrapped so that its access report reflects what capture and input can do here.
 */
#include "kde_platform.h"

#include "crash_reports.h"
#include "desktop_parts.h"
#include "glib_main_loop.h"
#include "gtk_start.h"
#include "key_file_defaults.h"
#include "kwin_capture.h"
#include "kwin_globals.h"
#include "kwin_input_sink.h"
#include "linux_system_facts.h"
#include "log_line.h"
#include "media_parts.h"
#include "stream_pointer.h"
#include "wayland_connection.h"
#include "wayland_displays.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"

namespace raze::platform::kde {
namespace {

using desktop::logLine;

// A failure is logged and gives null. The platform is still constructed then, with that null
// pointer handed to the parts that take the connection.
std::unique_ptr<wayland::WaylandConnection> connectToCompositor(KwinGlobals& globals) {
  std::string error;
  auto c = wayland::WaylandConnection::open(&error, globals.hook());
  if (!c) logLine("kde: " + error);
  return c;
}

// The shell's setup with what KWin grants: it asks the user nothing, the grant is the program's
// .desktop entry.
class KdeDesktopSetup final : public DesktopSetup {
 public:
  KdeDesktopSetup(std::unique_ptr<DesktopSetup> shell, Capture& capture, InputSink& input)
      : shell_(std::move(shell)), capture_(capture), input_(input) {}
  DesktopAccess access() override {
    DesktopAccess a = shell_->access();
    // The shell's answers are overwritten with what capture and input report at each call. With
    // capture granted and input refused, screen is true, wayland false, input false and
    // inputNeedsX11 true. Fields not set here keep the shell's values.
    a.screen = capture_.shareable().allowed;
    a.wayland = !a.screen;
    a.input = input_.allowed();
    a.inputNeedsX11 = !a.input;
    a.screenConsent = ScreenConsent::notNeeded;
    return a;
  }
  // From here on the calls go to the shell's setup unchanged, as KWin has no part in them.
  bool setAccessibilityBus(bool on) override { return shell_->setAccessibilityBus(on); }
  void askScreenConsent(std::function<void(std::optional<std::string>)> done) override {
    shell_->askScreenConsent(std::move(done));
  }
  std::optional<std::string> probeNetwork() override { return shell_->probeNetwork(); }
  std::optional<NetworkBlock> networkBlock(uint16_t port) override {
    return shell_->networkBlock(port);
  }
  bool openAtLogin() override { return shell_->openAtLogin(); }
  std::optional<std::string> setOpenAtLogin(bool on) override { return shell_->setOpenAtLogin(on); }
  void listenForNewStarts(std::function<void()> startedAgain) override {
    shell_->listenForNewStarts(std::move(startedAgain));
  }
  bool tellRunningCopy() override { return shell_->tellRunningCopy(); }

 private:
  std::unique_ptr<DesktopSetup> shell_;
  // Borrowed from KdePlatform, which must keep both alive as long as this object.
  Capture& capture_;
  InputSink& input_;
};

// Members are destroyed in reverse order: the compositor's users before the connection, KWin's
// globals after it (its thread may call their hook), the loop last.
class KdePlatform final : public Backend {
 public:
  // Members are initialised in the order they are declared below, whatever the order of this list.
  // globals_ therefore exists before the connection is opened with its hook, and loop_ before the
  // parts that are given it.
  KdePlatform()
      : wayland_(connectToCompositor(globals_)),
        session_(server_),
        displays_(wayland_.get()),
        defaults_(desktop::configDir() / "defaults.ini"),
        facts_(desktop::stateDir(), defaults_),
        capture_(wayland_.get(), globals_, displays_, defaults_),
        encoders_(media::makeVideoEncoders()),
        sound_(media::makeSoundCapture()),
        input_(wayland_.get(), globals_, loop_),
        cursor_(input_),
        textFocus_(desktop::makeTextFocus(loop_, server_)),
        dialogs_(desktop::makeDialogs(loop_)),
        note_(desktop::makeNote(loop_, server_)),
        status_(desktop::makeStatusItem(loop_, server_)),
        statistics_(desktop::makeStatisticsWindow(loop_)),
        output_(media::makeOutputDiverter()),
        setup_(desktop::makeDesktopSetup(server_), capture_, input_) {
    // The globals are asked only after the connection has been opened with their hook; before that
    // there would be nothing to report.
    logLine(std::string("kde: KWin's screen casting ") +
            (globals_.screencast() != nullptr ? "offered" : "not offered") + ", fake input " +
            (globals_.fakeInput() != nullptr ? "offered" : "not offered"));
  }

  void installCrashHandler() override { desktop::installCrashHandler(desktop::stateDir()); }

  Platform platform() override {
    // The values are matched by position, so a part added to Platform needs its place here too.
    return Platform{loop_,     session_,    displays_, cursor_,  defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  capture_, *encoders_,  *sound_,
                    input_,    *textFocus_, *output_,  setup_,   *statistics_};
  }

 private:
  desktop::GlibMainLoop loop_;
  KwinGlobals globals_;
  std::unique_ptr<wayland::WaylandConnection> wayland_;
  const desktop::DisplayServer server_{};
  desktop::XdgDesktopSession session_;
  wayland::WaylandDisplays displays_;
  desktop::KeyFileDefaults defaults_;
  desktop::LinuxSystemFacts facts_;
  KwinCapture capture_;
  std::unique_ptr<VideoEncoders> encoders_;
  std::unique_ptr<SoundCapture> sound_;
  KwinInputSink input_;
  wayland::StreamCursor cursor_;
  std::unique_ptr<TextFocus> textFocus_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Note> note_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<StatisticsWindow> statistics_;
  std::unique_ptr<OutputDiverter> output_;
  // Declared last because it refers to capture_ and input_: it is built after them and destroyed
  // before them.
  KdeDesktopSetup setup_;
};

}  // namespace

bool kwinOffered() {
  // Declared before the connection so that it is destroyed after it, the same rule KdePlatform's
  // members follow.
  KwinGlobals globals;
  std::string error;
  auto connection = wayland::WaylandConnection::open(&error, globals.hook());
  // Both are required: with screen casting but no fake input the answer is false. The error text
  // is dropped, so a failed probe logs nothing here.
  return connection && globals.screencast() != nullptr && globals.fakeInput() != nullptr;
}

std::unique_ptr<Backend> makeKdePlatform() {
  // GTK picks its display backend when it initialises, so the list comes before any part is made.
  // Wayland is named first, then X11.
  desktop::allowGtkBackends("wayland,x11");
  return std::make_unique<KdePlatform>();
}

}  // namespace raze::platform::kde
