#include "player.h"

#include <algorithm>
#include <chrono>

namespace {

// Appends a filler data NAL unit (ignored by decoders) so that `frame` grows to `target` bytes.
void pad_with_filler(std::vector<uint8_t>& frame, std::size_t target, Codec codec) {
  const std::size_t header = codec == Codec::H264 ? 1 : 2;
  const std::size_t overhead = 3 + header + 1;  // start code, header, trailing bits
  if (frame.size() + overhead > target) return;
  frame.insert(frame.end(), {0, 0, 1});
  if (codec == Codec::H264) {
    frame.push_back(12);  // filler data
  } else {
    frame.insert(frame.end(), {38 << 1, 1});  // FD_NUT, temporal id 0
  }
  frame.resize(target - 1, 0xff);
  frame.push_back(0x80);
}

}  // namespace

Player::Player(LinkHost* host, const Clip& clip, uint32_t fps, bool follow_rate)
    : host_(host),
      clip_(clip),
      fps_(fps == 0 ? 1 : fps),
      follow_rate_(follow_rate),
      thread_([this](std::stop_token stop) { run(stop); }) {}

Player::~Player() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Player::run(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  // Start on the first key unit so the headset can decode from the first frame.
  std::size_t next = 0;
  while (next < clip_.units.size() && !clip_.units[next].key) ++next;
  uint32_t number = 1;
  auto due = clock::now();
  while (!stop.stop_requested()) {
    uint32_t fps = fps_;
    if (key_wanted_.exchange(false)) next = clip_.key_at_or_before(next);
    std::span<const uint8_t> data = clip_.unit(next);
    if (follow_rate_) {
      LinkRate rate{};
      link_rate(host_, 0, &rate);
      if (rate.fps > 0) fps = rate.fps;
      const std::size_t target = static_cast<std::size_t>(rate.kbps) * 1000 / 8 / fps;
      padded_.assign(data.begin(), data.end());
      pad_with_filler(padded_, target, clip_.codec);
      data = padded_;
    }
    link_send_frame(host_, 0, number, clip_.units[next].key ? 1u : 0u, link_now_us(), data.data(),
                    data.size());
    ++frames_sent_;
    ++number;
    if (++next == clip_.units.size()) next = 0;  // the file starts with a key unit
    const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
    due += period;
    const auto now = clock::now();
    if (due < now - period) due = now;  // fell behind: do not send a burst to catch up
    std::this_thread::sleep_until(due);
  }
}
