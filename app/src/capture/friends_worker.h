#pragma once
// Runs the friends encoder on its own thread, "link-guests", so that the screen stream never
// waits for it. The capture thread copies each complete frame into a spare picture and swaps it
// in as the latest under a lock held only for the swap; the worker takes the latest when it
// wakes. At most one offered frame waits: a newer one replaces it. Every 0.1 s the worker also
// ticks the encoder so that a wanted key frame comes even on a still screen.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "capture.h"
#include "capture/friends_encoder.h"
#include "capture/nv12_picture.h"

namespace raze::app {

class FriendsWorker {
 public:
  FriendsWorker(const FriendsConfig& config, StreamEngine& engine,
                platform::VideoEncoders& encoders);
  ~FriendsWorker() { stop(); }
  FriendsWorker(const FriendsWorker&) = delete;
  FriendsWorker& operator=(const FriendsWorker&) = delete;

  void start();
  // From the capture thread, one caller at a time; copies the frame and returns.
  void offer(const platform::Frame& frame);
  // Closes the encoder ("capture stopped") and returns once the thread has ended.
  void stop();

 private:
  void run();

  FriendsEncoder encoder_;  // the worker thread's only
  Nv12Picture spare_;       // the capture thread's only
  Nv12Picture taken_;       // the worker thread's only
  uint64_t takenUs_ = 0;
  bool haveTaken_ = false;

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  Nv12Picture latest_;
  uint64_t latestUs_ = 0;
  bool fresh_ = false;  // latest_ holds a frame the worker has not taken
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace raze::app
