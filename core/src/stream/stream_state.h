#pragma once
// One headset video stream's state: its frame rate and parity, its rate controller when the
// headset asked for adaptation, whether frames are paced from it, and the frames the headset
// reported whole. Not locked: HeadsetStreams keeps every stream under one mutex.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "proto/headset_hello.h"
#include "rate/rate_ctl.h"

namespace raze {

constexpr std::size_t kStreams = 4;
constexpr std::size_t kWholeFramesKept = 256;
constexpr double kStreamFloorKbps = 400;

struct StreamState {
  std::deque<uint32_t> whole;  // frames reported complete, oldest first
  uint32_t fps = 60;
  uint32_t fec = 15;
  bool pace = false;            // only with a controller
  std::optional<RateCtl> rate;  // when the hello asks for adaptation

  void note_whole(uint32_t frame);
  bool is_whole(uint32_t frame) const;

  // What a frame is sent with now: the controller's choices when there is one.
  uint32_t frame_rate() const;  // at least 1
  uint32_t fec_percent() const;
  // Pacing rate in kbit/s for frame `number` of `length` bytes; 0 sends it as a burst. Only a
  // stream with a controller and pacing on paces, and never a frame whose number is a
  // multiple of 4: those bursts let the controller measure capacity. Otherwise the frame
  // gets 2.5 times the controller's rate, or more if that would not send it within half a
  // frame interval.
  double pacing_kbps(uint32_t number, std::size_t length) const;
};

using StreamSlots = std::array<std::optional<StreamState>, kStreams>;

// What a hello asks for: the stream slots and how many streams are set up (1-4). The
// per-stream rate is the hello's rate shared by the streams, at least 2000 kbit/s each.
struct StreamPlan {
  StreamSlots slots;
  int count = 1;
};
StreamPlan plan_streams(const HeadsetHello& hello);

}  // namespace raze
