#include "stream/stream_state.h"

#include <algorithm>

#include "rate/pacing.h"

namespace raze {
namespace {

constexpr int64_t kMinSharedKbps = 2000;

StreamState stream_of(const HeadsetHello& hello, int s, int64_t per_stream) {
  StreamState st;
  st.fps = s == 0 ? hello.fps : hello.side_fps;
  st.fec = hello.fec;
  if (!hello.adapt) return st;
  st.pace = hello.pace;
  const auto ceiling = static_cast<double>(per_stream);
  // The starting rate in whole kbit/s, as the controller's configuration has always had it.
  const auto start = static_cast<double>(static_cast<uint32_t>(RateCtl::start_rate(ceiling)));
  st.rate.emplace(RateCtl::Config{.start = start,
                                  .floor = kStreamFloorKbps,
                                  .ceiling = ceiling,
                                  .parity = st.fec,
                                  .frame_rate = st.fps,
                                  .slope = hello.slope,
                                  .jump = hello.jump});
  return st;
}

}  // namespace

void StreamState::note_whole(uint32_t frame) {
  if (whole.size() >= kWholeFramesKept) whole.pop_front();
  whole.push_back(frame);
}

bool StreamState::is_whole(uint32_t frame) const {
  return std::find(whole.begin(), whole.end(), frame) != whole.end();
}

uint32_t StreamState::frame_rate() const {
  return std::max<uint32_t>(1, rate ? rate->frame_rate() : fps);
}

uint32_t StreamState::fec_percent() const { return rate ? rate->parity() : fec; }

double StreamState::pacing_kbps(uint32_t number, std::size_t length) const {
  if (!rate || !pace) return 0;
  return frame_pacing_kbps(number, length, rate->rate(), frame_rate());
}

StreamPlan plan_streams(const HeadsetHello& hello) {
  StreamPlan plan;
  plan.count = hello.streams();
  const int64_t kbps = hello.kbps;
  const int64_t per_stream =
      plan.count == 1 ? kbps : std::max<int64_t>(kbps / plan.count, kMinSharedKbps);
  for (int s = 0; s < plan.count; ++s) {
    plan.slots[static_cast<std::size_t>(s)] = stream_of(hello, s, per_stream);
  }
  return plan;
}

}  // namespace raze
