/*
 * Turns a request for one display into a PipeWire frame source fed by the mutter session. start()
 * checks the interface, the consent and the display in that order, then hands the source a
 * MutterOrigin, which does the session work when the source opens it. The origin has the session
 * started through the main loop, waits for the answer, and then waits for the stream of the
 * monitor at the display's place. Failures come back as text in the error argument.
 */
#include "mutter_capture.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "gnome_consent.h"
#include "portal_frame_source.h"
#include "stream_origin.h"
#include "stream_pointer.h"

namespace raze::platform::gnome {
namespace {

constexpr const char* kNoMutter = "mutter's remote-desktop interface is not offered here";

// The monitor's stream of the current session, started on the main thread when none runs.
class MutterOrigin final : public wayland::StreamOrigin {
 public:
  MutterOrigin(MutterSession& session, MainLoop& loop, const Rect& bounds)
      : session_(session), loop_(loop), bounds_(bounds) {}

  std::optional<wayland::OpenedStream> open(GMainContext*, bool pointerWanted,
                                            const std::atomic<bool>& stopping,
                                            std::string* error) override {
    // Shared between this call and the posted task: when a stop makes open() return early, the
    // task can still set its promise later without touching freed memory.
    auto started = std::make_shared<std::promise<std::string>>();
    auto answer = started->get_future();
    // The session outlives this origin; a stop may leave the task behind it.
    loop_.post([session = &session_, started] {
      std::string why;
      // An empty string stands for success, any other text for the reason of the failure.
      started->set_value(session->ensure(&why) ? std::string() : why);
    });
    // Waits in slices of 20 ms rather than for good, so a stop is noticed even while the main
    // thread is busy starting the session.
    while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (stopping.load()) {
        *error = "stopped";
        return std::nullopt;
      }
    }
    if (const std::string why = answer.get(); !why.empty()) {
      *error = "screen capture: no remote-desktop session: " + why;
      return std::nullopt;
    }
    // Remembered so that ended() can tell this session from a later one: if generation 3 gave the
    // stream and 4 has started since, the stream is reported as ended.
    generation_ = session_.generation();
    const auto stream = session_.streamFor(bounds_, stopping, error);
    if (!stream) return std::nullopt;
    wayland::OpenedStream opened;
    opened.node = stream->node;
    opened.cursorMetadata = pointerWanted;  // every stream is recorded with it
    return opened;
  }

  std::optional<std::string> ended() override {
    if (auto reason = session_.ended(generation_)) {
      return "the remote-desktop session ended: " + *reason;
    }
    return std::nullopt;
  }

  // The session stays for input and the next share; sharing's end stops it.
  void close() override {}

 private:
  MutterSession& session_;
  MainLoop& loop_;
  Rect bounds_;
  uint64_t generation_ = 0;
};

}  // namespace

Shareable MutterCapture::shareable() {
  Shareable s;
  if (!mutter_) {
    s.error = kNoMutter;
    return s;
  }
  s.allowed = true;
  for (const Display& d : displays_.list()) s.displays.push_back(d.id);
  return s;
}

std::unique_ptr<FrameSource> MutterCapture::start(uint32_t display, int width, int height, int fps,
                                                  const std::string& threadName,
                                                  std::function<void(const Frame&)> onFrame,
                                                  std::function<void(const std::string&)> onStop,
                                                  std::string* error) {
  if (!mutter_) {
    *error = kNoMutter;
    return nullptr;
  }
  // Checked at every start, since mutter would hand out the screen without asking anybody.
  if (!GnomeConsent(defaults_).screen()) {
    *error = kGnomeConsentNeeded;
    return nullptr;
  }
  // The id is looked up afresh because the session knows monitors by their place, not by this id;
  // a display unplugged since the listing ends here with an error.
  const auto displays = displays_.list();
  const auto shown = std::find_if(displays.begin(), displays.end(),
                                  [display](const Display& d) { return d.id == display; });
  if (shown == displays.end()) {
    *error = "no display " + std::to_string(display);
    return nullptr;
  }
  wayland::PortalRequest request;
  request.display = display;
  request.bounds = shown->bounds;
  request.width = width;
  request.height = height;
  request.fps = fps;
  request.threadName = threadName;
  request.pointers = &wayland::StreamPointers::process();
  request.origin = std::make_shared<MutterOrigin>(session_, loop_, shown->bounds);
  request.logPrefix = "gnome";
  return wayland::PortalFrameSource::start(request, defaults_, std::move(onFrame),
                                           std::move(onStop), error);
}

}  // namespace raze::platform::gnome
