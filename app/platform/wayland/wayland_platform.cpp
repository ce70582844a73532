#include "wayland_platform.h"

#include <algorithm>

#include "compositor_loss.h"
#include "crash_reports.h"
#include "desktop_parts.h"
#include "glib_main_loop.h"
#include "gtk_start.h"
#include "key_file_defaults.h"
#include "linux_system_facts.h"
#include "log_line.h"
#include "media_parts.h"
#include "no_input_sink.h"
#include "portal_frame_source.h"
#include "screencast_portal.h"
#include "virtual_input_sink.h"
#include "wayland_connection.h"
#include "wayland_desktop_setup.h"
#include "wayland_displays.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"

namespace raze::platform::wayland {
namespace {

using desktop::logLine;

constexpr const char* kNoCompositor = "no Wayland compositor (WAYLAND_DISPLAY)";
constexpr const char* kInputNeedsX11 =
    "input from the headset needs the X11 session for now on this desktop (it offers no virtual "
    "pointer or keyboard)";

std::unique_ptr<WaylandConnection> connectToCompositor() {
  std::string error;
  auto c = WaylandConnection::open(&error);
  if (!c) logLine("wayland: " + error);
  return c;
}

class PortalCapture final : public Capture {
 public:
  PortalCapture(WaylandConnection* connection, Displays& displays, Defaults& defaults)
      : connection_(connection), displays_(displays), defaults_(defaults) {}

  Shareable shareable() override {
    Shareable s;
    if (connection_ == nullptr || !connection_->alive()) {
      s.error = kNoCompositor;
      return s;
    }
    // The portal does not go away while the session lasts: asked until it answers once.
    if (!portalSeen_) {
      std::string error;
      if (!screencastOffer(&error)) {
        s.error = error;
        return s;
      }
      portalSeen_ = true;
    }
    s.allowed = true;
    for (const Display& d : displays_.list()) s.displays.push_back(d.id);
    return s;
  }

  std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                     const std::string& threadName,
                                     std::function<void(const Frame&)> onFrame,
                                     std::function<void(const std::string&)> onStop,
                                     std::string* error) override {
    if (connection_ == nullptr || !connection_->alive()) {
      *error = kNoCompositor;
      return nullptr;
    }
    const auto displays = displays_.list();
    const auto shown = std::find_if(displays.begin(), displays.end(),
                                    [display](const Display& d) { return d.id == display; });
    if (shown == displays.end()) {
      *error = "no display " + std::to_string(display);
      return nullptr;
    }
    // The portal shares the monitor the user chose in its dialog (or the one they chose before).
    PortalRequest request{display, shown->bounds, width, height, fps, threadName};
    request.pointers = &StreamPointers::process();
    return PortalFrameSource::start(request, defaults_, std::move(onFrame), std::move(onStop),
                                    error);
  }

 private:
  WaylandConnection* connection_;
  Displays& displays_;
  Defaults& defaults_;
  bool portalSeen_ = false;
};

std::unique_ptr<InputSink> makeInput(WaylandConnection* connection) {
  if (connection == nullptr) return std::make_unique<desktop::NoInputSink>();
  std::string error;
  auto sink = VirtualInputSink::open(*connection, &error);
  if (!sink) {
    logLine(std::string("wayland: ") + kInputNeedsX11);
    return std::make_unique<desktop::NoInputSink>();
  }
  return sink;
}

// Members are destroyed in reverse order: the compositor's users before the connection, the
// dialogs' reader (which posts to the loop) before the loop.
class WaylandPlatform final : public Backend {
 public:
  WaylandPlatform()
      : wayland_(connectToCompositor()),
        session_(server_),
        displays_(wayland_.get()),
        defaults_(desktop::configDir() / "defaults.ini"),
        facts_(desktop::stateDir(), defaults_),
        capture_(wayland_.get(), displays_, defaults_),
        encoders_(media::makeVideoEncoders()),
        sound_(media::makeSoundCapture()),
        input_(makeInput(wayland_.get())),
        cursor_(*input_),
        textFocus_(desktop::makeTextFocus(loop_, server_)),
        dialogs_(desktop::makeDialogs(loop_)),
        note_(desktop::makeNote(loop_, server_)),
        status_(desktop::makeStatusItem(loop_, server_)),
        statistics_(desktop::makeStatisticsWindow(loop_)),
        output_(media::makeOutputDiverter()),
        setup_(desktop::makeDesktopSetup(server_), loop_, capture_, defaults_, input_->allowed()) {
    endCleanlyOnCompositorLoss([this] { loop_.terminateNow(); });
  }

  void installCrashHandler() override { desktop::installCrashHandler(desktop::stateDir()); }

  Platform platform() override {
    return Platform{loop_,     session_,    displays_, cursor_,  defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  capture_, *encoders_,  *sound_,
                    *input_,   *textFocus_, *output_,  setup_,   *statistics_};
  }

 private:
  desktop::GlibMainLoop loop_;
  std::unique_ptr<WaylandConnection> wayland_;
  // The shell asks nothing of the compositor that it would answer: capture, input and consent
  // are this backend's own.
  const desktop::DisplayServer server_{};
  desktop::XdgDesktopSession session_;
  WaylandDisplays displays_;
  desktop::KeyFileDefaults defaults_;
  desktop::LinuxSystemFacts facts_;
  PortalCapture capture_;
  std::unique_ptr<VideoEncoders> encoders_;
  std::unique_ptr<SoundCapture> sound_;
  std::unique_ptr<InputSink> input_;
  // The portal's pointer metadata where it sends it; else it draws the pointer into the picture.
  StreamCursor cursor_;
  std::unique_ptr<TextFocus> textFocus_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Note> note_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<StatisticsWindow> statistics_;
  std::unique_ptr<OutputDiverter> output_;
  WaylandDesktopSetup setup_;
};

}  // namespace

std::unique_ptr<Backend> makeWaylandPlatform() {
  // Nothing of ours reads the screen through X here: the windows and the tray are the
  // compositor's own clients, and XWayland (where there is one) only a fallback.
  desktop::allowGtkBackends("wayland,x11");
  return std::make_unique<WaylandPlatform>();
}

}  // namespace raze::platform::wayland
