#include "capture/sound_relay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/thread_name.h"
#include "log/log.h"

namespace raze::app {

// The capture is started and stopped with the relay's lock released: the capture calls lost()
// with its own lock held, and its stop() waits for that call.
bool SoundRelay::start(platform::SoundCapture& capture) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = lost_ = false;
  }
  capture_ = &capture;
  std::string error;
  if (!startCapture(&error)) {
    logLine("sound: " + error);
    capture_ = nullptr;
    return false;
  }
  reconnecting_ = std::thread([this] { reconnect(); });
  return true;
}

bool SoundRelay::startCapture(std::string* error) {
  return capture_->start(
      [this](const float* samples, size_t frames, uint64_t us) { onSamples(samples, frames, us); },
      [this](const std::string& reason) { lost(reason); }, error);
}

void SoundRelay::lost(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || lost_) return;
    lost_ = true;
  }
  logLine("sound: stopped: " + reason + "; reconnecting to the sound server");
  wake_.notify_all();
}

void SoundRelay::reconnect() {
  nameThisThread("link-sound-back");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || lost_; });
    if (stopping_) return;
    lock.unlock();
    capture_->stop();  // what the lost capture left; not on its own thread
    lock.lock();
    auto wait = firstRetry_;
    int tries = 0;
    for (bool back = false; !back;) {
      if (wake_.wait_for(lock, wait, [this] { return stopping_; })) return;
      ++tries;
      // Cleared first: a loss of the new capture from now on is a loss again.
      lost_ = false;
      lock.unlock();
      std::string error;
      back = startCapture(&error);
      if (!back) capture_->stop();
      lock.lock();
      wait = std::min(wait * 2, longestRetry_);
    }
    logLine("sound: back, after " + std::to_string(tries) + (tries == 1 ? " try" : " tries"));
  }
}

void SoundRelay::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!capture_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (reconnecting_.joinable()) reconnecting_.join();
  // Nothing else starts or stops the capture any more.
  capture_->stop();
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
