#include "wayland_platform.h"

#include <algorithm>

#include "backend_parts.h"
#include "crash_reports.h"
#include "glib_main_loop.h"
#include "gtk_start.h"
#include "key_file_defaults.h"
#include "linux_system_facts.h"
#include "log_line.h"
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

using linux_x11::logLine;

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

// Where the portal sends the pointer's metadata beside the picture, the place and image a
// stream reports (its place mapped into the display's bounds in the layout). Otherwise, and
// while no stream shows the pointer, the portal draws it into the picture (or hides it) and
// tells nothing of where it is: the position is the one our own input put it at (none before
// the headset moved it), and there is no image of its own for the headset to draw.
class InjectedCursor final : public Cursor {
 public:
  explicit InjectedCursor(InputSink& input) : input_(input) {}
  std::optional<Point> position() override {
    if (auto reported = StreamPointers::process().position()) return reported;
    return input_.pointer();
  }
  std::optional<CursorImage> image() override { return StreamPointers::process().image(); }

 private:
  InputSink& input_;
};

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
  if (connection == nullptr) return std::make_unique<linux_x11::NoInputSink>();
  std::string error;
  auto sink = VirtualInputSink::open(*connection, &error);
  if (!sink) {
    logLine(std::string("wayland: ") + kInputNeedsX11);
    return std::make_unique<linux_x11::NoInputSink>();
  }
  return sink;
}

// Members are destroyed in reverse order: the compositor's users before the connection, the
// dialogs' reader (which posts to the loop) before the loop.
class WaylandPlatform final : public linux_x11::LinuxPlatform {
 public:
  WaylandPlatform()
      : wayland_(connectToCompositor()),
        session_(nullptr),
        displays_(wayland_.get()),
        defaults_(linux_x11::configDir() / "defaults.ini"),
        facts_(linux_x11::stateDir(), defaults_),
        capture_(wayland_.get(), displays_, defaults_),
        encoders_(linux_x11::makeVideoEncoders()),
        sound_(linux_x11::makeSoundCapture()),
        input_(makeInput(wayland_.get())),
        cursor_(*input_),
        textFocus_(linux_x11::makeTextFocus(loop_)),
        dialogs_(linux_x11::makeDialogs(loop_)),
        note_(linux_x11::makeNote(loop_)),
        status_(linux_x11::makeStatusItem(loop_)),
        statistics_(linux_x11::makeStatisticsWindow(loop_)),
        output_(linux_x11::makeOutputDiverter()),
        setup_(linux_x11::makeDesktopSetup(nullptr), loop_, capture_, defaults_,
               input_->allowed()) {
    logLine("backend: wayland");
  }

  void installCrashHandler() override { linux_x11::installCrashHandler(linux_x11::stateDir()); }

  Platform platform() override {
    return Platform{loop_,     session_,    displays_, cursor_,  defaults_,   facts_,
                    *dialogs_, *note_,      *status_,  capture_, *encoders_,  *sound_,
                    *input_,   *textFocus_, *output_,  setup_,   *statistics_};
  }

 private:
  linux_x11::GlibMainLoop loop_;
  std::unique_ptr<WaylandConnection> wayland_;
  linux_x11::XdgDesktopSession session_;
  WaylandDisplays displays_;
  linux_x11::KeyFileDefaults defaults_;
  linux_x11::LinuxSystemFacts facts_;
  PortalCapture capture_;
  std::unique_ptr<VideoEncoders> encoders_;
  std::unique_ptr<SoundCapture> sound_;
  std::unique_ptr<InputSink> input_;
  InjectedCursor cursor_;
  std::unique_ptr<TextFocus> textFocus_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Note> note_;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<StatisticsWindow> statistics_;
  std::unique_ptr<OutputDiverter> output_;
  WaylandDesktopSetup setup_;
};

}  // namespace

std::unique_ptr<linux_x11::LinuxPlatform> makeWaylandPlatform() {
  // Nothing of ours reads the screen through X here: the windows and the tray are the
  // compositor's own clients, and XWayland (where there is one) only a fallback.
  linux_x11::allowGtkBackends("wayland,x11");
  return std::make_unique<WaylandPlatform>();
}

}  // namespace raze::platform::wayland
