#pragma once
// Screen capture on GNOME: the monitor's stream of the mutter session (MutterSession), read by
// the Wayland backend's PipeWire frame source (NV12 as pictures arrive, the kept picture sent
// again), the pointer's place and image from the stream's metadata. Needs the screen consent
// of the welcome window (GnomeConsent); mutter itself asks nothing.

#include "capture.h"
#include "defaults.h"
#include "displays.h"
#include "main_loop.h"
#include "mutter_session.h"

namespace raze::platform::gnome {

class MutterCapture final : public Capture {
 public:
  MutterCapture(MutterSession& session, MainLoop& loop, Displays& displays, Defaults& defaults,
                bool mutter)
      : session_(session), loop_(loop), displays_(displays), defaults_(defaults), mutter_(mutter) {}

  Shareable shareable() override;
  std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                     const std::string& threadName,
                                     std::function<void(const Frame&)> onFrame,
                                     std::function<void(const std::string&)> onStop,
                                     std::string* error) override;

 private:
  MutterSession& session_;
  MainLoop& loop_;
  Displays& displays_;
  Defaults& defaults_;
  bool mutter_;
};

// The reason a capture gives without the welcome window's consent.
inline constexpr const char* kGnomeConsentNeeded =
    "screen capture: the consent in the welcome window is needed (Mirethal Raze shows it on the "
    "computer)";

}  // namespace raze::platform::gnome
