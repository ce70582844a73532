// Sound capture on the default output's monitor: how old a block is when it reaches the
// callback (the server's own reckoning), how long a sound takes from being played to arriving
// there, and what the capture costs.
#include <pthread.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_clock.h"
#include "figures.h"
#include "parts.h"
#include "pulse_sound_capture.h"

namespace raze::bench {
namespace {

using namespace std::chrono_literals;
using raze::platform::media::engineNowUs;

// Plays silence with a 50 ms burst of 1 kHz every 250 ms through a 20 ms playback buffer, and
// notes when each burst was handed to the server.
class Bursts {
 public:
  Bursts() {
    thread_ = std::thread([this] { run(); });
  }
  ~Bursts() {
    done_ = true;
    thread_.join();
  }
  bool failed() const { return failed_.load(); }
  std::vector<uint64_t> onsets() {
    std::lock_guard lock(mutex_);
    return onsets_;
  }

 private:
  void run() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{
        static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec)),
        static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
    int error = 0;
    pa_simple* out = pa_simple_new(nullptr, "raze-bench", PA_STREAM_PLAYBACK, nullptr, "bursts",
                                   &spec, nullptr, &attr, &error);
    if (out == nullptr) {
      failed_ = true;
      return;
    }
    constexpr int kBlock = 240;  // 5 ms
    std::vector<float> block(kBlock * 2);
    // Bounded: a minute at most, should nobody end it.
    for (int i = 0; i < 12000 && !done_.load(); ++i) {
      const int inPeriod = (i % 50) * kBlock;  // 50 blocks: 250 ms
      for (int f = 0; f < kBlock; ++f) {
        const int n = inPeriod + f;
        const float v =
            n < 2400 ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * n / 48000.0)) : 0.0f;
        block[2 * static_cast<size_t>(f)] = block[2 * static_cast<size_t>(f) + 1] = v;
      }
      if (pa_simple_write(out, block.data(), block.size() * sizeof(float), &error) < 0) break;
      if (inPeriod == 0) {
        std::lock_guard lock(mutex_);
        onsets_.push_back(engineNowUs());
      }
    }
    pa_simple_free(out);
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::vector<uint64_t> onsets_;
  std::thread thread_;
};

struct Heard {
  std::mutex mutex;
  bool measuring = false;
  std::vector<double> ageMs;
  std::vector<uint64_t> onsets;  // stamps of blocks where a burst begins
  bool loud = false;
  size_t frames = 0;
  double cpuFirst = -1, cpuLast = 0;
  uint64_t firstUs = 0, lastUs = 0;
};

}  // namespace

bool measureSoundCapture() {
  using raze::platform::media::PulseSoundCapture;
  std::printf("\n== sound capture, the default output's monitor, 48 kHz float stereo\n");
  PulseSoundCapture capture;
  Heard heard;
  std::string error;
  const bool started = capture.start(
      [&](const float* samples, size_t frames, uint64_t us) {
        float peak = 0;
        for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::fabs(samples[i]));
        std::lock_guard lock(heard.mutex);
        if (!heard.measuring) return;
        const double cpu = threadCpuSeconds();
        if (heard.cpuFirst < 0) {
          heard.cpuFirst = cpu;
          heard.firstUs = us;
        }
        heard.cpuLast = cpu;
        heard.lastUs = us;
        heard.frames += frames;
        heard.ageMs.push_back(static_cast<double>(capture.blockLatencyUs()) / 1000);
        if (peak > 0.1f && !heard.loud) heard.onsets.push_back(us);
        heard.loud = peak > 0.1f;
      },
      [](const std::string& why) { std::printf("  sound stopped: %s\n", why.c_str()); }, &error);
  if (!started) {
    std::printf("  skipped: %s\n", error.c_str());
    return false;
  }
  Bursts bursts;
  std::this_thread::sleep_for(2500ms);  // a null sink renders in lumps at first
  {
    std::lock_guard lock(heard.mutex);
    heard.measuring = true;
  }
  std::this_thread::sleep_for(5s);
  capture.stop();
  std::vector<uint64_t> played = bursts.onsets();

  std::lock_guard lock(heard.mutex);
  // Each burst heard pairs with the latest one played before it.
  std::vector<double> playToCallback;
  for (uint64_t at : heard.onsets) {
    uint64_t best = 0;
    for (uint64_t p : played) {
      if (p <= at) best = p;
    }
    if (best != 0 && at - best < 200000) {
      playToCallback.push_back(static_cast<double>(at - best) / 1000);
    }
  }
  const double seconds = static_cast<double>(heard.lastUs - heard.firstUs) / 1e6;
  std::printf("  %zu blocks, %.0f frames a second\n", heard.ageMs.size(),
              seconds > 0 ? static_cast<double>(heard.frames) / seconds : 0.0);
  std::printf("  block age at the callback       %s\n", p50p99(heard.ageMs).c_str());
  std::printf("  played to callback (bursts)     %s%s\n", p50p99(playToCallback).c_str(),
              bursts.failed() ? " (could not play)" : "");
  std::printf("  CPU of the capture thread: %.4f s/s\n",
              seconds > 0 ? (heard.cpuLast - heard.cpuFirst) / seconds : 0.0);
  return true;
}

}  // namespace raze::bench
