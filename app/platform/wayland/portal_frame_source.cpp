#include "portal_frame_source.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "engine_clock.h"
#include "log_line.h"
#include "nv12_pictures.h"
#include "pipewire_stream.h"
#include "portal_consent.h"
#include "screencast_portal.h"
#include "stream_pointer.h"

namespace raze::platform::wayland {
namespace {

using desktop::logLine;
using media::FrameWorker;
using media::kNsPerSecond;
using media::monotonicNs;

std::atomic<bool> cursorToldOnce{false};

const char* cursorModeLine(uint32_t mode) {
  switch (mode) {
    case 4:
      return "wayland: the portal sends the pointer's place and image beside the picture; the "
             "headset draws it";
    case 2:
      return "wayland: the pointer is drawn into the picture; the headset gets no pointer "
             "image, and positions only from its own moves";
    case 1:
      return "wayland: the portal leaves the pointer out of the picture; the headset gets no "
             "pointer image, and positions only from its own moves";
    default:
      return "wayland: the portal cannot draw the pointer into the picture";
  }
}

}  // namespace

class PortalFrameSource::Worker final : public FrameWorker {
 public:
  Worker(PortalRequest request, Defaults& defaults, std::function<void(const Frame&)> onFrame,
         std::function<void(const std::string&)> onStop)
      : FrameWorker(std::move(onFrame), std::move(onStop)),
        request_(std::move(request)),
        defaults_(defaults),
        pictures_(request_.width, request_.height) {
    context_ = g_main_context_new();
  }
  ~Worker() override { g_main_context_unref(context_); }

  void run() override;
  // The portal's calls and the wait for a picture end at once.
  void wake() override {
    ScreencastSession::wake(context_);
    pictures_.wake();
  }

 private:
  void arrived(const PixelsIn& in);
  void pace(ScreencastSession& session);

  PortalRequest request_;
  Defaults& defaults_;
  GMainContext* context_ = nullptr;

  // Converted on PipeWire's thread as each picture arrives; handed over by the pacing thread.
  Nv12Pictures pictures_;
  // The newest picture as it came (rows packed), copied once it is converted, for a new size to
  // convert again: the buffer goes back to the compositor. Puts happen under this lock.
  std::mutex sourceMutex_;
  std::vector<uint8_t> source_;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  bool firstArrived_ = false;  // PipeWire's thread
  // Where the portal's pointer reports go (cursor mode metadata); none otherwise.
  std::shared_ptr<StreamPointer> pointer_;
  std::mutex endMutex_;
  std::atomic<bool> streamEnded_{false};
  std::string streamEndReason_;  // under endMutex_
};

void PortalFrameSource::Worker::arrived(const PixelsIn& in) {
  const uint64_t at = media::engineNowUs();
  // An odd size is cut to even, as 4:2:0 chroma needs.
  const int width = in.width & ~1, height = in.height & ~1;
  if (width < 2 || height < 2) return;
  std::lock_guard lock(sourceMutex_);
  // Straight from the buffer to NV12 at the asked size, handed over from there.
  pictures_.put(media::BgraView{in.bgrx, width, height, in.stride}, at);
  // Only then the copy, which only a new size needs.
  const size_t row = static_cast<size_t>(width) * 4;
  source_.resize(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::copy_n(in.bgrx + static_cast<ptrdiff_t>(y) * in.stride, row,
                source_.data() + row * static_cast<size_t>(y));
  }
  sourceWidth_ = width;
  sourceHeight_ = height;
  if (!firstArrived_) {
    firstArrived_ = true;
    logLine("wayland: first picture, " + std::to_string(in.width) + "x" +
            std::to_string(in.height) + (in.dmaBuf ? " in a DMA-BUF" : " in shared memory"));
  }
}

void PortalFrameSource::Worker::run() {
  g_main_context_push_thread_default(context_);
  std::string error;
  const auto offer = screencastOffer(&error);
  if (!offer) {
    g_main_context_pop_thread_default(context_);
    return end(error);
  }
  // Metadata only where its reports have somewhere to go.
  const uint32_t cursorMode = chosenCursorMode(
      request_.pointers != nullptr ? offer->cursorModes : offer->cursorModes & ~4u);
  if (!cursorToldOnce.exchange(true)) logLine(cursorModeLine(cursorMode));
  // The reports are placed on the display asked for, as the pictures are shown for it (even
  // where the user shared another monitor in the portal's dialog).
  if (cursorMode == 4) pointer_ = request_.pointers->add(request_.bounds);
  PortalConsent consent(defaults_);
  if (consent.state() == Consent::refused) {
    g_main_context_pop_thread_default(context_);
    return end(kConsentNeededAgain);
  }
  ScreencastSession::Started started;
  auto session = ScreencastSession::start(context_, consent.restoreToken(), cursorMode, stopFlag(),
                                          &started, &error);
  if (!session) {
    g_main_context_pop_thread_default(context_);
    if (error == "stopped") return;
    if (error == kDeclined) consent.refused();
    return end("screen capture: " + error);
  }
  // A token is good for one restore: the next start needs the new one.
  consent.given(started.restoreToken);
  if (started.x && started.width) {
    const std::string where = std::to_string(*started.x) + "," + std::to_string(*started.y) +
                              " size " + std::to_string(*started.width) + "x" +
                              std::to_string(*started.height);
    const Rect& b = request_.bounds;
    if (*started.x == b.x && *started.y == b.y && *started.width == b.width &&
        *started.height == b.height) {
      logLine("wayland: sharing the monitor at " + where);
    } else {
      // The user chose in the portal's dialog (now or before): the picture is theirs to pick.
      logLine("wayland: the portal shares the monitor at " + where + ", not display " +
              std::to_string(request_.display) +
              " as asked; the pointer follows the display asked");
    }
  }
  const int fd = session->openPipeWireRemote(&error);
  if (fd < 0) {
    session.reset();
    g_main_context_pop_thread_default(context_);
    return end("screen capture: " + error);
  }
  PipeWireStream::Callbacks callbacks;
  callbacks.frame = [this](const PixelsIn& in) { arrived(in); };
  callbacks.ended = [this](const std::string& reason) {
    {
      std::lock_guard lock(endMutex_);
      streamEndReason_ = reason;
    }
    streamEnded_.store(true);
  };
  if (pointer_) {
    callbacks.cursor = [pointer = pointer_](const CursorUpdate& update, int width, int height) {
      pointer->update(update, width, height);
    };
  }
  auto stream = PipeWireStream::connect(fd, started.node, std::move(callbacks), &error);
  if (!stream) {
    session.reset();
    g_main_context_pop_thread_default(context_);
    return end("screen capture: " + error);
  }
  pace(*session);
  // The stream before the session: it stops its thread before the portal lets go.
  stream.reset();
  session.reset();
  pointer_.reset();
  g_main_context_pop_thread_default(context_);
}

void PortalFrameSource::Worker::pace(ScreencastSession& session) {
  int64_t startNs = monotonicNs();
  int64_t slot = 0;
  bool needComplete = true;
  while (!stopping()) {
    // A new picture goes out as soon as it arrives, and the slots start again from it: the
    // compositor paces the pictures already, and waiting for the next slot would only add
    // delay. Without one, a slot at the asked rate.
    const int64_t dueNs = startNs + slot * kNsPerSecond / request_.fps;
    bool fresh = false;
    for (int64_t now = monotonicNs(); now < dueNs && !stopping() && !fresh; now = monotonicNs()) {
      fresh = pictures_.waitFresh(
          std::chrono::nanoseconds(std::min(dueNs - now, FrameWorker::kLongestSleepNs)),
          stopFlag());
    }
    if (fresh && monotonicNs() < dueNs) {
      startNs = monotonicNs();
      slot = 0;
    }
    if (stopping()) break;
    session.poll();
    if (session.closed()) return end("the desktop portal closed the screen-cast session");
    if (streamEnded_.load()) {
      std::string reason;
      {
        std::lock_guard lock(endMutex_);
        reason = streamEndReason_;
      }
      return end(reason);
    }
    bool resized = false;
    if (const auto size = takeNewSize()) {
      pictures_.resize(size->width, size->height);
      resized = true;
    }
    // The newest picture is converted again at the new size; without one (none came yet),
    // black until the first.
    if (resized) {
      std::lock_guard lock(sourceMutex_);
      if (sourceWidth_ > 0) {
        pictures_.put(
            media::BgraView{source_.data(), sourceWidth_, sourceHeight_, sourceWidth_ * 4},
            media::engineNowUs());
      }
      needComplete = true;
    }
    needComplete = takeCompleteWanted() || needComplete;
    pictures_.handOver([&](const media::Nv12View& p, uint64_t arrivedUs, bool isFresh) {
      Frame frame{p.width, p.height, p.y, p.uv, p.yStride, p.uvStride, 0, true};
      // A new picture counts from its arrival; the one kept, sent again, from now.
      frame.captureUs = isFresh ? arrivedUs : media::engineNowUs();
      frame.complete = isFresh || needComplete;
      deliver(frame);
    });
    needComplete = false;

    ++slot;
    const int64_t now = monotonicNs();
    while (startNs + slot * kNsPerSecond / request_.fps + kNsPerSecond / request_.fps / 2 <= now) {
      ++slot;
    }
  }
}

std::unique_ptr<PortalFrameSource> PortalFrameSource::start(
    const PortalRequest& request, Defaults& defaults, std::function<void(const Frame&)> onFrame,
    std::function<void(const std::string&)> onStop, std::string* error) {
  if (!media::checkFrameRequest(request.width, request.height, request.fps, error)) {
    return nullptr;
  }
  auto worker = std::make_shared<Worker>(request, defaults, std::move(onFrame), std::move(onStop));
  return std::unique_ptr<PortalFrameSource>(new PortalFrameSource(worker, request.threadName));
}

PortalFrameSource::PortalFrameSource(const std::shared_ptr<Worker>& worker,
                                     const std::string& threadName)
    : ThreadedFrameSource(worker, threadName) {}

}  // namespace raze::platform::wayland
