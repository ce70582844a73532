#include "capture/sound_relay.h"

#include <cmath>
#include <cstdio>

#include "log/log.h"

namespace raze::app {

bool SoundRelay::start(platform::SoundCapture& capture) {
  std::string error;
  const bool started = capture.start(
      [this](const float* samples, size_t frames, uint64_t us) { onSamples(samples, frames, us); },
      [](const std::string& reason) { logLine("sound: stopped: " + reason); }, &error);
  if (!started) {
    logLine("sound: " + error);
    return false;
  }
  capture_ = &capture;
  return true;
}

void SoundRelay::stop() {
  if (capture_) capture_->stop();
  capture_ = nullptr;
}

void SoundRelay::onSamples(const float* samples, size_t frames, uint64_t us) {
  if (!samples || frames < 1) return;
  const uint64_t now = engine_.now();
  engine_.sendAudio(samples, frames, us);

  float peak = 0;
  for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::fabs(samples[i]));
  const auto n = static_cast<int64_t>(frames);
  frames_ += n;
  peak_ = std::max(peak_, peak);
  ++buffers_;
  sizes_.widen(n);
  if (arrived_ != 0 && now > arrived_) gapUs_ = std::max(gapUs_, now - arrived_);
  arrived_ = now;
  // A stamp from the future is no age at all.
  age_.widen(us < now ? static_cast<int64_t>(now - us) : 0);
  if (now - logged_ >= kReportEveryUs) report(now);
}

void SoundRelay::report(uint64_t now) {
  char peak[32];
  (void)std::snprintf(peak, sizeof peak, "%.1f", 20.0 * std::log10(static_cast<double>(peak_)));
  logLine("sound: " + std::to_string(frames_ * 1000 / 48000) + " ms in 10 s, peak " + peak +
          " dB, " + std::to_string(buffers_) + " buffers of " + std::to_string(sizes_.least) + "-" +
          std::to_string(sizes_.most) + ", longest wait " + std::to_string(gapUs_ / 1000) +
          " ms, age " + std::to_string(age_.least / 1000) + "-" + std::to_string(age_.most / 1000) +
          " ms");
  frames_ = 0;
  peak_ = 0;
  logged_ = now;
  buffers_ = 0;
  sizes_ = Range{};
  gapUs_ = 0;
  age_ = Range{};
}

}  // namespace raze::app
