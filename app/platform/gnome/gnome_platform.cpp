/*
 * Assembles the GNOME backend as one object that owns its parts and gathers them into a Platform
 * on request. The session bus is opened first and asked for mutter's interface version; the object
 * is built whatever the answer, and capture and setup are told whether there was one. Capture and
 * input share a single MutterSession over that bus, while displays come from a separate Wayland
 * connection. The remaining parts are the desktop and media ones, wired to the same loop and
 * defaults.
 */
#include "gnome_platform.h"

#include "crash_reports.h"
#include "desktop_parts.h"
#include "glib_main_loop.h"
#include "glib_ptr.h"
#include "gnome_desktop_setup.h"
#include "gtk_start.h"
#include "key_file_defaults.h"
#include "linux_system_facts.h"
#include "log_line.h"
#include "media_parts.h"
#include "mutter_capture.h"
#include "mutter_input_sink.h"
#include "mutter_session.h"
#include "stream_pointer.h"
#include "wayland_connection.h"
#include "wayland_displays.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"

namespace raze::platform::gnome {
namespace {

using desktop::logLine;

// The caller owns the returned reference and must release it or pass it on. Null when there is no
// bus, with the reason logged here.
GDBusConnection* sessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    logLine(std::string("gnome: no session bus: ") + (error ? error->message : "?"));
    if (error != nullptr) g_error_free(error);
  }
  return bus;
}

// Null on failure, after logging why; the caller goes on without a connection.
std::unique_ptr<wayland::WaylandConnection> connectToCompositor() {
  std::string error;
  auto c = wayland::WaylandConnection::open(&error);
  if (!c) logLine("gnome: " + error);
  return c;
}

// Members are destroyed in reverse order: the session's users before the session, the dialogs'
// reader (which posts to the loop) before the loop.
class GnomePlatform final : public Backend {
 public:
  // Takes over the caller's reference to the bus. Only the presence of a version matters to the
  // parts; its number is just logged.
  GnomePlatform(GDBusConnection* bus, std::optional<uint32_t> version)
      : bus_(bus),
        wayland_(connectToCompositor()),
        session_(server_),
        displays_(wayland_.get()),
        defaults_(desktop::configDir() / "defaults.ini"),
        facts_(desktop::stateDir(), defaults_),
        mutter_(bus_.get()),
        capture_(mutter_, loop_, displays_, defaults_, version.has_value()),
        encoders_(media::makeVideoEncoders()),
        sound_(media::makeSoundCapture()),
        input_(mutter_, loop_, defaults_),
        cursor_(input_),
        textFocus_(desktop::makeTextFocus(loop_, server_)),
        dialogs_(desktop::makeDialogs(loop_)),
        note_(desktop::makeNote(loop_, server_)),
        status_(desktop::makeStatusItem(loop_, server_)),
        statistics_(desktop::makeStatisticsWindow(loop_)),
        output_(media::makeOutputDiverter()),
        setup_(desktop::makeDesktopSetup(server_), loop_, defaults_, version.has_value()) {
    if (version) {
      logLine("gnome: mutter's remote-desktop interface, version " + std::to_string(*version));
    } else {
      logLine("gnome: mutter's remote-desktop interface is not offered: nothing can be shared");
    }
  }

  void installCrashHandler() override { desktop::installCrashHandler(desktop::stateDir()); }

  Platform platform() override {
    return Platform{loop_,     session_,    displays_, cursor_,  defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  capture_, *encoders_,  *sound_,
                    input_,    *textFocus_, *output_,  setup_,   *statistics_};
  }

 private:
  // Members are built in the order declared here, whatever the initializer list says. The loop,
  // the server description and the defaults must therefore stay above the parts whose constructors
  // take them.
  desktop::GlibMainLoop loop_;
  desktop::GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<wayland::WaylandConnection> wayland_;
  // The shell asks nothing of the compositor that it would answer: capture, input and consent
  // are this backend's own.
  const desktop::DisplayServer server_{};
  desktop::XdgDesktopSession session_;
  wayland::WaylandDisplays displays_;
  desktop::KeyFileDefaults defaults_;
  desktop::LinuxSystemFacts facts_;
  // One session for both capture and input: whichever needs it first starts it, and when the input
  // sink stops it at the end of sharing, the capture's streams end too.
  MutterSession mutter_;
  MutterCapture capture_;
  std::unique_ptr<VideoEncoders> encoders_;
  std::unique_ptr<SoundCapture> sound_;
  MutterInputSink input_;
  wayland::StreamCursor cursor_;
  std::unique_ptr<TextFocus> textFocus_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Note> note_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<StatisticsWindow> statistics_;
  std::unique_ptr<OutputDiverter> output_;
  GnomeDesktopSetup setup_;
};

}  // namespace

// Opens the bus just for this question and drops its reference on return. No bus counts as not
// offered.
bool mutterOffered() {
  desktop::GObjectPtr<GDBusConnection> bus(sessionBus());
  return mutterRemoteDesktopVersion(bus.get()).has_value();
}

std::unique_ptr<Backend> makeGnomePlatform() {
  desktop::allowGtkBackends("wayland,x11");
  GDBusConnection* bus = sessionBus();
  const auto version = mutterRemoteDesktopVersion(bus);
  return std::make_unique<GnomePlatform>(bus, version);
}

}  // namespace raze::platform::gnome
