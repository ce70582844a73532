#pragma once
// The desktop's sound from PulseAudio (or pipewire-pulse): a record stream on the default
// sink's monitor, float stereo at 48 kHz in 10 ms fragments, read on the threaded main loop's
// own thread, "link-audio". Each block is stamped on the engine clock as it arrives.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sound_capture.h"

namespace raze::platform::media {

class PulseSoundCapture final : public SoundCapture {
 public:
  PulseSoundCapture() = default;
  ~PulseSoundCapture() override;
  PulseSoundCapture(const PulseSoundCapture&) = delete;
  PulseSoundCapture& operator=(const PulseSoundCapture&) = delete;

  // The callbacks may call stop() (it then returns at once and the teardown finishes at the
  // next stop or start from another thread) but must not destroy the capture.
  bool start(std::function<void(const float* samples, size_t frames, uint64_t us)> onSamples,
             std::function<void(const std::string&)> onStop, std::string* error) override;
  void stop() override;

  // How old the newest sample of the block being handed over is, by the server's reckoning
  // (for the benchmarks); valid inside onSamples.
  uint64_t blockLatencyUs() const { return latencyUs_; }

 private:
  static void onContextState(pa_context* context, void* self);
  static void onStreamState(pa_stream* stream, void* self);
  static void onReadable(pa_stream* stream, size_t bytes, void* self);
  static void onTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* self);

  // With the loop locked: each waits for the server, at most until the start's deadline.
  bool connect(std::string* error);
  bool waitFor(pa_operation* operation, std::string* error);
  bool openStream(const std::string& source, std::string* error);
  std::string failure(const char* what) const;
  void lost(const std::string& why);
  void tearDown();

  std::mutex mutex_;  // start and stop from outside the loop
  std::atomic<pa_threaded_mainloop*> loop_{nullptr};
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  // Below: touched on the loop's thread, or with the loop locked.
  std::function<void(const float*, size_t, uint64_t)> onSamples_;
  std::function<void(const std::string&)> onStop_;
  bool starting_ = false;
  bool timedOut_ = false;
  bool stopping_ = false;
  bool told_ = false;
  uint64_t latencyUs_ = 0;
  std::vector<float> aligned_;
};

}  // namespace raze::platform::media
