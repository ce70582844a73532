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

// The ScreenCast portal: the user's consent kept in the defaults, the monitor they chose.
class PortalOrigin final : public StreamOrigin {
 public:
  PortalOrigin(const PortalRequest& request, Defaults& defaults)
      : request_(request), defaults_(defaults) {}

  std::optional<OpenedStream> open(GMainContext* context, bool pointerWanted,
                                   const std::atomic<bool>& stopping, std::string* error) override {
    const auto offer = screencastOffer(error);
    if (!offer) return std::nullopt;
    // Metadata only where its reports have somewhere to go.
    const uint32_t cursorMode =
        chosenCursorMode(pointerWanted ? offer->cursorModes : offer->cursorModes & ~4u);
    if (!cursorToldOnce.exchange(true)) logLine(cursorModeLine(cursorMode));
    PortalConsent consent(defaults_);
    if (consent.state() == Consent::refused) {
      *error = kConsentNeededAgain;
      return std::nullopt;
    }
    ScreencastSession::Started started;
    session_ = ScreencastSession::start(context, consent.restoreToken(), cursorMode, stopping,
                                        &started, error);
    if (!session_) {
      if (*error == kDeclined) consent.refused();
      if (*error != "stopped") *error = "screen capture: " + *error;
      return std::nullopt;
    }
    // A token is good for one restore: the next start needs the new one.
    consent.given(started.restoreToken);
    if (started.x && started.width) logShared(started);
    OpenedStream opened;
    opened.node = started.node;
    opened.cursorMetadata = cursorMode == 4;
    opened.fd = session_->openPipeWireRemote(error);
    if (opened.fd < 0) {
      session_.reset();
      *error = "screen capture: " + *error;
      return std::nullopt;
    }
    return opened;
  }

  std::optional<std::string> ended() override {
    session_->poll();
    if (session_->closed()) return "the desktop portal closed the screen-cast session";
    return std::nullopt;
  }

  void close() override { session_.reset(); }

 private:
  void logShared(const ScreencastSession::Started& started) const {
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

  PortalRequest request_;
  Defaults& defaults_;
  std::unique_ptr<ScreencastSession> session_;
};

class PortalFrameSource::Worker final : public FrameWorker {
 public:
  Worker(PortalRequest request, std::function<void(const Frame&)> onFrame,
         std::function<void(const std::string&)> onStop)
      : FrameWorker(std::move(onFrame), std::move(onStop)),
        request_(std::move(request)),
        pictures_(request_.width, request_.height) {
    context_ = g_main_context_new();
  }
  ~Worker() override { g_main_context_unref(context_); }

  void run() override;
  // The portal's calls (or the origin's) and the wait for a picture end at once.
  void wake() override {
    ScreencastSession::wake(context_);
    pictures_.wake();
  }

 private:
  void arrived(const PixelsIn& in);
  void pace(StreamOrigin& origin);

  PortalRequest request_;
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
    logLine(request_.logPrefix + ": first picture, " + std::to_string(in.width) + "x" +
            std::to_string(in.height) + (in.dmaBuf ? " in a DMA-BUF" : " in shared memory"));
  }
}

void PortalFrameSource::Worker::run() {
  g_main_context_push_thread_default(context_);
  StreamOrigin& origin = *request_.origin;
  std::string error;
  const auto opened = origin.open(context_, request_.pointers != nullptr, stopFlag(), &error);
  if (!opened) {
    g_main_context_pop_thread_default(context_);
    if (error == "stopped") return;
    return end(error);
  }
  // The reports are placed on the display asked for, as the pictures are shown for it (even
  // where the user shared another monitor in the portal's dialog).
  if (opened->cursorMetadata && request_.pointers != nullptr) {
    pointer_ = request_.pointers->add(request_.bounds);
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
  auto stream = PipeWireStream::connect(opened->fd, opened->node, std::move(callbacks), &error);
  if (!stream) {
    origin.close();
    g_main_context_pop_thread_default(context_);
    return end("screen capture: " + error);
  }
  pace(origin);
  // The stream before the session: it stops its thread before the origin lets go.
  stream.reset();
  origin.close();
  pointer_.reset();
  g_main_context_pop_thread_default(context_);
}

void PortalFrameSource::Worker::pace(StreamOrigin& origin) {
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
    if (auto reason = origin.ended()) return end(*reason);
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
  PortalRequest withOrigin = request;
  if (!withOrigin.origin) withOrigin.origin = std::make_shared<PortalOrigin>(request, defaults);
  auto worker = std::make_shared<Worker>(withOrigin, std::move(onFrame), std::move(onStop));
  return std::unique_ptr<PortalFrameSource>(new PortalFrameSource(worker, request.threadName));
}

PortalFrameSource::PortalFrameSource(const std::shared_ptr<Worker>& worker,
                                     const std::string& threadName)
    : ThreadedFrameSource(worker, threadName) {}

}  // namespace raze::platform::wayland
