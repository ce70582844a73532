#include "tone.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr int kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms of sample pairs
}  // namespace

Tone::Tone(LinkHost* host, double hz)
    : host_(host), hz_(hz), thread_([this](std::stop_token stop) { run(stop); }) {}

Tone::~Tone() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Tone::run(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  std::vector<float> block(kBlock * 2);
  const uint64_t start_us = link_now_us();
  auto due = clock::now();
  for (uint64_t n = 0; !stop.stop_requested(); ++n) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const double t = static_cast<double>(n * kBlock + i) / kRate;
      const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz_ * t));
      block[2 * i] = v;
      block[2 * i + 1] = v;
    }
    link_send_audio(host_, block.data(), kBlock, start_us + n * 10000);
    due += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(due);
  }
}
