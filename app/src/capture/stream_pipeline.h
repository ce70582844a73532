#pragma once
// The screen stream's rules, frame by frame: which captured frames reach the encoder (complete,
// of the current size, paced to the engine's frame rate with 4 ms of slack, and none while an
// encoded frame still waits to be sent, unless a key frame or a refresh is owed), when a key
// frame or a reference refresh is due, the colour grid every 150 ms, and what is handed to the
// engine. Every 0.1 s it follows the engine's rate controller and narrows the picture on a weak
// link. A complete picture it had to pass over is owed: the capture should deliver another.
//
// Not thread-safe: its owner serialises the calls. It reaches the engine only through
// StreamEngine and never waits on the capture, so it may be called with the owner's lock held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture.h"
#include "capture/color_grid.h"
#include "capture/frame_sender.h"
#include "capture/pending_references.h"
#include "capture/stream_engine.h"
#include "sharing/screen_stream.h"
#include "video_encoder.h"

namespace raze::app {

// What one stream did, for its closing log line.
struct StreamCounts {
  uint64_t captured = 0;  // complete pictures from the capture
  uint64_t encoded = 0;   // pictures the encoder took and turned into a frame
  uint64_t sent = 0;      // frames handed to the engine
  uint64_t replaced = 0;  // frames waiting to be sent that a key frame or a refresh replaced
};

// StreamFigures kept as they change, for reading from another thread without a lock.
class LiveFigures {
 public:
  void add(std::atomic<uint64_t>& total, uint64_t n = 1) {
    total.fetch_add(n, std::memory_order_relaxed);
  }
  StreamFigures read() const;

  std::atomic<int> width{0}, height{0};
  std::atomic<uint32_t> kbps{0};
  std::atomic<uint64_t> captured{0}, encoded{0}, sent{0}, bytes{0}, losses{0}, repairs{0},
      encodeUs{0}, sendUs{0};
};

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

class StreamPipeline {
 public:
  static constexpr int kNarrowWidth = 1280;
  static constexpr uint32_t kNarrowBelowKbps = 1800;  // full-size pictures go narrow below this
  static constexpr uint32_t kFullFromKbps = 2801;     // narrow pictures go full-size from this
  static constexpr uint64_t kKeyGapUs = 300000;       // partial key requests ignored this long
  static constexpr uint64_t kColorEveryUs = 150000;
  static constexpr uint64_t kColorResendUs = 1000000;
  static constexpr uint64_t kPacingSlackUs = 4000;
  static constexpr uint64_t kReopenEveryUs = 1000000;

  // `referenceRepair`: the user allows refreshes instead of key frames where the encoder can.
  StreamPipeline(const StreamParams& params, bool referenceRepair, StreamEngine& engine,
                 platform::VideoEncoders& encoders);

  // Encoded frames go to the engine from a thread of their own named `threadName` from now on
  // (without, from the caller's thread). Call before the first picture.
  void sendOnThread(const std::string& threadName);
  // Opens the encoder at the current picture size; false when none serves it.
  bool openEncoder();
  // One captured frame. True when it is complete, that is worth offering to friends.
  bool picture(const platform::Frame& frame);
  // The last complete picture was passed over (paced, or a frame still waited to be sent): the
  // capture should deliver one again even if the screen stays still.
  bool owesPicture() const { return owed_; }
  // Until the frames encoded so far have left (tests, and the sender's figures).
  void drain() {
    if (sender_) sender_->drain();
  }
  // The 0.1 s step. Returns the size the capture must now deliver, when it changed.
  std::optional<PictureSize> tick();
  // A key-frame request that arrived at `at` (engine clock).
  void keyRequest(bool full, uint64_t at);
  // Drops the encoder; nothing is encoded afterwards.
  void close();

  PictureSize size() const { return {width_, height_}; }
  StreamCounts counts() const;
  const LiveFigures& figures() const { return figures_; }
  uint32_t kbps() const { return kbps_; }
  // The last frame number sent; numbering goes on after `last` (tests start near the wrap).
  void numberFrom(uint32_t last) { frame_ = last; }

 private:
  std::optional<PictureSize> resize(bool low, uint64_t now);
  std::optional<PictureSize> retryEncoder(uint64_t now);
  void measure(const platform::Frame& frame, uint64_t now);
  bool paced(uint64_t now) const;
  bool held();
  void encode(const platform::Frame& frame, uint64_t now);
  void send(platform::EncodedFrame&& out, uint64_t captureUs, bool refresh);
  void left(const OutgoingFrame& frame, uint64_t sendUs);
  std::string codec() const { return hevc_ ? "HEVC" : "H.264"; }
  std::string prefix() const { return "stream " + std::to_string(id_) + ": "; }

  const int32_t id_;
  const int fullWidth_;
  const int fullHeight_;
  const int fps_;
  const bool hevc_;
  const bool alone_;
  const bool referenceRepair_;
  StreamEngine& engine_;
  platform::VideoEncoders& encoders_;
  std::unique_ptr<platform::VideoEncoder> encoder_;

  int width_;
  int height_;
  bool low_ = false;  // the narrow picture of a weak link
  uint32_t kbps_;
  uint32_t frame_ = 0;
  bool forceKey_ = true;
  uint64_t keySentUs_ = 0;  // last key or refresh frame sent
  bool ltr_ = false;        // the encoder refreshes from confirmed references
  bool ltrAcked_ = false;   // a reference was confirmed since the last key frame
  bool repair_ = false;     // the next frame is a refresh
  PendingReferences pending_;
  bool owed_ = false;
  uint64_t intervalUs_ = 0;
  uint64_t lastEncodeUs_ = 0;
  uint64_t colorsAt_ = 0;
  std::optional<ColorGrid> lastColors_;
  uint64_t reopenTriedUs_ = 0;
  StreamCounts counts_;
  LiveFigures figures_;
  std::unique_ptr<FrameSender> sender_;  // last: its thread reports into figures_
};

// The user default "ltr": reference repair unless it says "false" (or "0").
bool referenceRepairAllowed(const std::optional<std::string>& setting);

}  // namespace raze::app
