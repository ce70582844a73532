#pragma once
// The friends' picture: the first stream's frames letterboxed into the friends' size and
// encoded by an encoder of their own at the engine's friend plan (bit rate, frame rate, key
// requests), then queued to the engine for every friend. The encoder is open only while friends
// watch; a failed opening is tried again 5 s later. Key frames come on demand only, repeated from
// the last picture when the screen is still.
//
// Not thread-safe: FriendsWorker runs it on its own thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture.h"
#include "capture/letterbox.h"
#include "capture/nv12_picture.h"
#include "capture/stream_engine.h"
#include "link/link_core.h"
#include "video_encoder.h"

namespace raze::app {

class FriendsEncoder {
 public:
  static constexpr uint64_t kRetryUs = 5000000;
  static constexpr uint64_t kKeyGapUs = 300000;         // plan code 2 ignored this long after a key
  static constexpr uint64_t kStillKeyAfterUs = 150000;  // a wanted key repeats after this pause
  static constexpr uint64_t kPacingSlackUs = 4000;
  static constexpr uint32_t kFallbackKbps = 4000;

  FriendsEncoder(const FriendsConfig& config, StreamEngine& engine,
                 platform::VideoEncoders& encoders);

  // A captured frame, its capture time on the engine clock.
  void take(const platform::Frame& frame);
  // The 0.1 s step. `latest` is the newest captured frame, when there is one.
  void tick(const platform::Frame* latest);
  void close(const std::string& reason);
  bool isOpen() const { return encoder_ != nullptr; }

 private:
  // Reads the plan; true when a frame may be encoded now.
  bool plan();
  bool open(uint32_t kbps, uint32_t fps);
  void encode(uint64_t captureUs);
  std::string codec() const { return config_.hevc ? "HEVC" : "H.264"; }

  const FriendsConfig config_;
  StreamEngine& engine_;
  platform::VideoEncoders& encoders_;
  std::unique_ptr<platform::VideoEncoder> encoder_;
  std::optional<Letterbox> scaler_;  // kept across openings
  Nv12Picture lastScaled_;
  bool haveScaled_ = false;
  int inFlight_ = 0;
  static constexpr int kMaxInFlight = 2;
  uint32_t kbps_ = 0;
  uint64_t intervalUs_ = 0;
  bool keyWanted_ = false;
  uint64_t keySentUs_ = 0;
  uint64_t lastEncodeUs_ = 0;
  uint64_t lastPts_ = 0;  // strictly increasing, whatever the capture times do
  uint32_t frame_ = 0;
  uint64_t retryAt_ = 0;
};

}  // namespace raze::app
