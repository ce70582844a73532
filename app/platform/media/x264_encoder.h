#pragma once
// Software H.264 through libx264's own API, tuned for the lowest delay: one frame out per frame
// in, no B-frames, key frames only when asked, parameter sets before each of them. Its API can
// also forget references (x264_encoder_invalidate_reference), which repairs a loss by predicting
// from a frame the headset holds instead of sending a key frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "video_encoder.h"

struct x264_t;

namespace raze::platform::media {

class X264Encoder final : public VideoEncoder {
 public:
  // Null with `error` set when x264 refuses the settings.
  static std::unique_ptr<X264Encoder> open(const EncoderSettings& settings, std::string* error);
  ~X264Encoder() override;
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  std::string name() const override { return "x264"; }
  bool referenceRepair() const override { return repair_; }
  std::optional<EncodedFrame> encode(const Frame& frame, const EncodeOptions& options) override;
  void setRate(uint32_t kbps) override;

 private:
  X264Encoder(x264_t* encoder, const EncoderSettings& settings);

  // Takes the headset's acknowledgements and moves newestHeld_ along the unbroken run of them.
  void hold(const std::vector<uint64_t>& acknowledged);
  // Before the next frame: forget every frame after the newest one the headset holds.
  bool forgetUnheld();

  std::mutex mutex_;  // encode and setRate may come from different threads
  x264_t* encoder_;
  int width_;
  int height_;
  bool repair_;
  int64_t pts_ = 0;  // the frame counter: the reference each frame carries
  // Each frame predicts from the one before it, so a frame is a sound reference only when every
  // frame from the last key frame or refresh up to it reached the headset: one that arrived
  // whole after a lost one was predicted from what the headset never had.
  int64_t chainStart_ = -1;              // the last key frame or refresh
  std::optional<int64_t> newestHeld_;    // end of the acknowledged run from chainStart_
  std::set<int64_t> acknowledgedAhead_;  // acknowledged past a gap in that run
};

}  // namespace raze::platform::media
