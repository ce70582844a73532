#include "stream_state.h"

#include <algorithm>

#include "lib/records.h"
#include "rate/pacing.h"

namespace raze::ffi {
namespace {

constexpr double kRateFloorKbps = 400;

int64_t clamped(std::string_view hello, std::string_view key, int64_t fallback, int64_t lo,
                int64_t hi) {
  return std::clamp(kv_num(hello, key, fallback), lo, hi);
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

StreamPlan plan_streams(std::string_view hello) {
  const int64_t kbps = clamped(hello, "kbps", 60000, 500, 400000);
  const int64_t fps = clamped(hello, "fps", 60, 1, 240);
  const int64_t side_fps = clamped(hello, "sidefps", fps, 1, 240);
  const int64_t fec = clamped(hello, "fec", 15, 0, 100);
  const bool adapt = kv_num(hello, "adapt", 0) != 0;
  const auto extra = kv(hello, "extra");
  const int n = static_cast<int>(std::min<std::size_t>(1 + (extra ? count_list(*extra) : 0), 4));
  const int64_t per_stream = n == 1 ? kbps : std::max<int64_t>(kbps / n, 2000);

  StreamPlan plan;
  plan.count = n;
  for (int s = 0; s < n; ++s) {
    StreamState st;
    st.fps = static_cast<uint32_t>(s == 0 ? fps : side_fps);
    st.fec = static_cast<uint32_t>(fec);
    st.adapt = adapt;
    if (adapt) {
      st.ceiling_kbps = static_cast<uint32_t>(per_stream);
      st.start_kbps = static_cast<uint32_t>(RateCtl::start_rate(static_cast<double>(per_stream)));
      st.slope = kv_num(hello, "slope", 1) != 0;
      st.jump = kv_num(hello, "jump", 1) != 0;
      st.pace = kv_num(hello, "pace", 1) != 0;
      RateCtl::Config config;
      config.start = st.start_kbps;
      config.floor = kRateFloorKbps;
      config.ceiling = st.ceiling_kbps;
      config.parity = st.fec;
      config.frame_rate = st.fps;
      config.slope = st.slope;
      config.jump = st.jump;
      st.rate.emplace(config);
    }
    plan.slots[static_cast<std::size_t>(s)] = std::move(st);
  }
  return plan;
}

}  // namespace raze::ffi
