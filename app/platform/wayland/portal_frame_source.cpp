#include "portal_frame_source.h"

#include <glib.h>
#include <pthread.h>
#include <time.h>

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

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A stop waits at most this long for a sleeping thread, whatever the frame rate.
constexpr int64_t kLongestSleepNs = 20'000'000;

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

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

class PortalFrameSource::Worker {
 public:
  Worker(PortalRequest request, std::function<void(const Frame&)> onFrame,
         std::function<void(const std::string&)> onStop)
      : request_(std::move(request)),
        onFrame_(std::move(onFrame)),
        onStop_(std::move(onStop)),
        pictures_(request_.width, request_.height) {
    context_ = g_main_context_new();
  }
  ~Worker() { g_main_context_unref(context_); }

  void run();
  void wake() {
    g_main_context_wakeup(context_);
    pictures_.wake();
  }

  std::atomic<bool> stopping{false};
  std::atomic<bool> completeWanted{false};
  std::mutex sizeMutex;
  int newWidth = 0, newHeight = 0;  // under sizeMutex; 0 when no change is waiting

 private:
  void end(const std::string& reason);
  void arrived(const PixelsIn& in);
  void pace(StreamOrigin& origin);

  PortalRequest request_;
  std::function<void(const Frame&)> onFrame_;
  std::function<void(const std::string&)> onStop_;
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

void PortalFrameSource::Worker::end(const std::string& reason) {
  if (!stopping.exchange(true)) onStop_(reason);
}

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
  pthread_setname_np(pthread_self(), request_.threadName.substr(0, 15).c_str());
  g_main_context_push_thread_default(context_);
  StreamOrigin& origin = *request_.origin;
  std::string error;
  const auto opened = origin.open(context_, request_.pointers != nullptr, stopping, &error);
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
  int64_t startNs = nowNs();
  int64_t slot = 0;
  bool needComplete = true;
  while (!stopping.load()) {
    // A new picture goes out as soon as it arrives, and the slots start again from it: the
    // compositor paces the pictures already, and waiting for the next slot would only add
    // delay. Without one, a slot at the asked rate.
    const int64_t dueNs = startNs + slot * kNsPerSecond / request_.fps;
    bool fresh = false;
    for (int64_t now = nowNs(); now < dueNs && !stopping.load() && !fresh; now = nowNs()) {
      fresh = pictures_.waitFresh(std::chrono::nanoseconds(std::min(dueNs - now, kLongestSleepNs)),
                                  stopping);
    }
    if (fresh && nowNs() < dueNs) {
      startNs = nowNs();
      slot = 0;
    }
    if (stopping.load()) break;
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
    {
      std::lock_guard lock(sizeMutex);
      if (newWidth != 0) {
        pictures_.resize(newWidth, newHeight);
        newWidth = newHeight = 0;
        resized = true;
      }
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
    needComplete = completeWanted.exchange(false) || needComplete;
    pictures_.handOver([&](const media::Nv12View& p, uint64_t arrivedUs, bool isFresh) {
      Frame frame{p.width, p.height, p.y, p.uv, p.yStride, p.uvStride, 0, true};
      // A new picture counts from its arrival; the one kept, sent again, from now.
      frame.captureUs = isFresh ? arrivedUs : media::engineNowUs();
      frame.complete = isFresh || needComplete;
      onFrame_(frame);
    });
    needComplete = false;

    ++slot;
    const int64_t now = nowNs();
    while (startNs + slot * kNsPerSecond / request_.fps + kNsPerSecond / request_.fps / 2 <= now) {
      ++slot;
    }
  }
}

std::unique_ptr<PortalFrameSource> PortalFrameSource::start(
    const PortalRequest& request, Defaults& defaults, std::function<void(const Frame&)> onFrame,
    std::function<void(const std::string&)> onStop, std::string* error) {
  if (request.width < 2 || request.height < 2 || request.width % 2 != 0 ||
      request.height % 2 != 0) {
    *error = "the picture size must be even and at least 2x2";
    return nullptr;
  }
  if (request.fps < 1) {
    *error = "the frame rate must be at least 1";
    return nullptr;
  }
  PortalRequest withOrigin = request;
  if (!withOrigin.origin) withOrigin.origin = std::make_shared<PortalOrigin>(request, defaults);
  auto worker = std::make_shared<Worker>(withOrigin, std::move(onFrame), std::move(onStop));
  std::unique_ptr<PortalFrameSource> source(new PortalFrameSource(worker));
  source->thread_ = std::thread([worker] { worker->run(); });
  return source;
}

PortalFrameSource::~PortalFrameSource() {
  stop();
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable()) thread_.detach();
}

void PortalFrameSource::wantComplete() { worker_->completeWanted.store(true); }

bool PortalFrameSource::resize(int width, int height, std::string* error) {
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
    *error = "the picture size must be even and at least 2x2";
    return false;
  }
  std::lock_guard lock(worker_->sizeMutex);
  worker_->newWidth = width;
  worker_->newHeight = height;
  return true;
}

void PortalFrameSource::stop() {
  worker_->stopping.store(true);
  worker_->wake();
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace raze::platform::wayland
