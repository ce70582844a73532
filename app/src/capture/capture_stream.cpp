#include "capture/capture_stream.h"

#include <algorithm>
#include <utility>

#include "log/log.h"

namespace raze::app {
namespace {

constexpr auto kRateEvery = std::chrono::milliseconds(100);

}  // namespace

CaptureStream::CaptureStream(const StreamParams& params, const StreamSystem& system,
                             std::unique_ptr<StreamEngine> engine)
    : params_(params),
      system_(system),
      engine_(std::move(engine)),
      pipeline_(params, system.referenceRepair, *engine_, system.encoders) {
  pipeline_.sendOnThread("link-send-" + std::to_string(params.id));
}

void CaptureStream::start(uint32_t display, std::function<void(std::optional<std::string>)> done) {
  bool opened = false;
  {
    std::lock_guard lock(work_);
    opened = pipeline_.openEncoder();
  }
  if (!opened) {
    done("no " + std::string(params_.hevc ? "HEVC" : "H.264") + " encoder");
    return;
  }
  if (params_.friends) {
    friends_ = std::make_unique<FriendsWorker>(*params_.friends, *engine_, system_.encoders);
    friends_->start();
  }
  const auto size = pipeline_.size();
  std::string error;
  source_ = system_.capture.start(
      display, size.width, size.height, static_cast<int>(std::clamp<int64_t>(params_.fps, 1, 240)),
      "link-stream-" + std::to_string(params_.id),
      [this](const platform::Frame& frame) { picture(frame); },
      [this](const std::string& reason) { captureEnded(reason); }, &error);
  frames_.store(source_.get());
  if (!source_) {
    friends_.reset();
    done("capture: " + error);
    return;
  }
  if (params_.audio) {
    sound_ = std::make_unique<SoundRelay>(*engine_);
    if (!sound_->start(system_.sound)) sound_.reset();
  }
  rateTimer_ = std::make_unique<RepeatingTimer>("link-rate-" + std::to_string(params_.id),
                                                kRateEvery, [this] { tick(); });
  done(std::nullopt);
}

void CaptureStream::picture(const platform::Frame& frame) {
  bool complete = false;
  bool owed = false;
  {
    std::lock_guard lock(work_);
    takeKeyRequests();
    complete = pipeline_.picture(frame);
    owed = pipeline_.owesPicture();
  }
  // A still screen would leave the last change unsent otherwise.
  if (platform::FrameSource* source = frames_.load(); owed && source != nullptr) {
    source->wantComplete();
  }
  if (complete && friends_) friends_->offer(frame);
}

void CaptureStream::tick() {
  std::optional<PictureSize> resized;
  {
    std::lock_guard lock(work_);
    takeKeyRequests();
    resized = pipeline_.tick();
  }
  if (!resized) return;
  std::string error;
  if (source_->resize(resized->width, resized->height, &error)) {
    source_->wantComplete();  // the key frame of the new size
  } else {
    logLine("stream " + std::to_string(params_.id) + ": resize: " + error);
  }
}

void CaptureStream::requestKeyFrame(bool full) {
  {
    std::lock_guard lock(requestsMutex_);
    requests_.push_back({full, engine_->now()});
  }
  // A still screen delivers no complete frame to make the key frame from otherwise.
  if (source_) source_->wantComplete();
}

void CaptureStream::takeKeyRequests() {
  std::vector<KeyRequest> requests;
  {
    std::lock_guard lock(requestsMutex_);
    requests.swap(requests_);
  }
  for (const auto& r : requests) pipeline_.keyRequest(r.full, r.at);
}

void CaptureStream::captureEnded(const std::string& reason) {
  logLine("stream " + std::to_string(params_.id) + " stopped: " + reason);
  if (onStop) onStop(reason);
}

void CaptureStream::stop() {
  if (std::exchange(stopped_, true)) return;
  // The timer first: it may resize the source.
  if (rateTimer_) rateTimer_->stop();
  if (source_) source_->stop();
  if (friends_) friends_->stop();
  if (sound_) sound_->stop();
  std::lock_guard lock(work_);
  pipeline_.close();
  const StreamCounts& c = pipeline_.counts();
  logLine("stream " + std::to_string(params_.id) + ": " + std::to_string(c.captured) +
          " frames captured, " + std::to_string(c.encoded) + " encoded, " + std::to_string(c.sent) +
          " sent");
}

StreamFactory makeScreenStreams(platform::Platform& platform) {
  return [&platform](const StreamParams& params) -> std::unique_ptr<ScreenStream> {
    StreamSystem system{platform.capture, platform.encoders, platform.sound,
                        referenceRepairAllowed(platform.defaults.get("ltr"))};
    return std::make_unique<CaptureStream>(params, system, linkEngine(params.host));
  };
}

}  // namespace raze::app
