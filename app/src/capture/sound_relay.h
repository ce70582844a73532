#pragma once
// The computer's sound on its way to the headset: each captured block goes to the engine as it
// arrives (the engine cuts it into Opus packets), and a line every 10 s tells how much came, how
// loud, in which block sizes, with what gaps and how old.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "capture/stream_engine.h"
#include "sound_capture.h"

namespace raze::app {

class SoundRelay {
 public:
  static constexpr uint64_t kReportEveryUs = 10000000;

  explicit SoundRelay(StreamEngine& engine) : engine_(engine) {}
  ~SoundRelay() { stop(); }
  SoundRelay(const SoundRelay&) = delete;
  SoundRelay& operator=(const SoundRelay&) = delete;

  // False when the capture would not start (logged); the stream goes on without sound.
  bool start(platform::SoundCapture& capture);
  // Returns once no block is being handled any more.
  void stop();

  // One block of interleaved stereo frames stamped `us` on the engine clock; on the capture's
  // thread.
  void onSamples(const float* samples, size_t frames, uint64_t us);

 private:
  struct Range {
    int64_t least = std::numeric_limits<int64_t>::max();
    int64_t most = 0;
    void widen(int64_t v) {
      if (v < least) least = v;
      if (v > most) most = v;
    }
  };
  void report(uint64_t now);

  StreamEngine& engine_;
  platform::SoundCapture* capture_ = nullptr;
  // Touched on the capture's thread only.
  int64_t frames_ = 0;
  float peak_ = 0;
  uint64_t logged_ = 0;
  int64_t buffers_ = 0;
  Range sizes_;
  uint64_t arrived_ = 0;  // not reset by a report
  uint64_t gapUs_ = 0;
  Range age_;
};

}  // namespace raze::app
