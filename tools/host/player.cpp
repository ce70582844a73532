#include "player.h"

#include <chrono>

Player::Player(LinkHost* host, const Clip& clip, uint32_t fps)
    : host_(host),
      clip_(clip),
      fps_(fps == 0 ? 1 : fps),
      thread_([this](std::stop_token stop) { run(stop); }) {}

Player::~Player() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Player::run(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / fps_);
  // Start on the first key unit so the headset can decode from the first frame.
  std::size_t next = 0;
  while (next < clip_.units.size() && !clip_.units[next].key) ++next;
  uint32_t number = 1;
  auto due = clock::now();
  while (!stop.stop_requested()) {
    if (key_wanted_.exchange(false)) next = clip_.key_at_or_before(next);
    const auto data = clip_.unit(next);
    link_send_frame(host_, 0, number, clip_.units[next].key ? 1u : 0u, link_now_us(), data.data(),
                    data.size());
    ++frames_sent_;
    ++number;
    if (++next == clip_.units.size()) next = 0;  // the file starts with a key unit
    due += period;
    const auto now = clock::now();
    if (due < now - period) due = now;  // fell behind: do not send a burst to catch up
    std::this_thread::sleep_until(due);
  }
}
