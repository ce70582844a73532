#pragma once
// The computer's sound on its way to the headset: each captured block goes to the engine as it
// arrives (the engine cuts it into Opus packets), and a line every 10 s tells how much came, how
// loud, in which block sizes, with what gaps and how old. When the sound server goes away (it
// was restarted, or crashed) the relay reconnects by itself, waiting longer after each failed
// try, until the stream stops.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "capture/stream_engine.h"
#include "sound_capture.h"

namespace raze::app {

class SoundRelay {
 public:
  static constexpr uint64_t kReportEveryUs = 10000000;

  // The waits between reconnection tries: `firstRetry`, doubled after each failure up to
  // `longestRetry`.
  explicit SoundRelay(StreamEngine& engine,
                      std::chrono::milliseconds firstRetry = std::chrono::milliseconds(500),
                      std::chrono::milliseconds longestRetry = std::chrono::seconds(8))
      : engine_(engine), firstRetry_(firstRetry), longestRetry_(longestRetry) {}
  ~SoundRelay() { stop(); }
  SoundRelay(const SoundRelay&) = delete;
  SoundRelay& operator=(const SoundRelay&) = delete;

  // False when the capture would not start (logged); the stream goes on without sound.
  bool start(platform::SoundCapture& capture);
  // Returns once no block is being handled any more and no reconnection is under way.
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
  bool startCapture(std::string* error);
  // On the capture's thread: the server went away.
  void lost(const std::string& reason);
  // The reconnecting thread ("link-sound-back").
  void reconnect();

  StreamEngine& engine_;
  const std::chrono::milliseconds firstRetry_;
  const std::chrono::milliseconds longestRetry_;
  // Set by start() before the reconnecting thread runs and cleared by stop() after it ended.
  platform::SoundCapture* capture_ = nullptr;
  std::mutex mutex_;  // guards the three below
  std::condition_variable wake_;
  bool lost_ = false;
  bool stopping_ = false;
  std::thread reconnecting_;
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
