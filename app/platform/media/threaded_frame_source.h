#pragma once
// The life cycle every capture backend's frame source shares: the request checked, a thread of
// the source's own (named as asked), the stop that joins it in one place (or, from within a
// callback, lets it finish by itself), and the wishes the thread picks up at its next slot (a
// complete frame, a new size). A backend fills in the grabbing: FrameWorker::run() (and
// wake() where its thread waits on something of its own).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture.h"

namespace raze::platform::media {

// Null error: an even size of at least 2x2 and a rate of at least 1 a second. Else why not.
bool checkFrameRequest(int width, int height, int fps, std::string* error);

// The thread's side, shared between the source and its thread, so that the thread's state
// outlives a source dropped from within one of its own callbacks.
class FrameWorker {
 public:
  // A stop waits at most this long for a sleeping thread, whatever the frame rate.
  static constexpr int64_t kLongestSleepNs = 20'000'000;

  FrameWorker(std::function<void(const Frame&)> onFrame,
              std::function<void(const std::string&)> onStop)
      : onFrame_(std::move(onFrame)), onStop_(std::move(onStop)) {}
  virtual ~FrameWorker() = default;
  FrameWorker(const FrameWorker&) = delete;
  FrameWorker& operator=(const FrameWorker&) = delete;

  // The thread's body: frames until stopping() or an end().
  virtual void run() = 0;
  // Called on a stop, from any thread: wakes the thread where it waits on something of its
  // own (a sleep is bounded by kLongestSleepNs already).
  virtual void wake() {}

 protected:
  bool stopping() const { return stopping_.load(); }
  const std::atomic<bool>& stopFlag() const { return stopping_; }
  void deliver(const Frame& frame) { onFrame_(frame); }
  // Capture ended by itself: `onStop` hears why, once, unless a stop came first.
  void end(const std::string& reason);
  // Whether a complete frame was wished for since the last call.
  bool takeCompleteWanted() { return completeWanted_.exchange(false); }
  struct Size {
    int width = 0;
    int height = 0;
  };
  // The size asked for since the last call, if any.
  std::optional<Size> takeNewSize();

 private:
  friend class ThreadedFrameSource;

  std::function<void(const Frame&)> onFrame_;
  std::function<void(const std::string&)> onStop_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> completeWanted_{false};
  std::mutex sizeMutex_;
  std::optional<Size> newSize_;  // under sizeMutex_
};

class ThreadedFrameSource : public FrameSource {
 public:
  ~ThreadedFrameSource() override;
  ThreadedFrameSource(const ThreadedFrameSource&) = delete;
  ThreadedFrameSource& operator=(const ThreadedFrameSource&) = delete;

  void wantComplete() override;
  bool resize(int width, int height, std::string* error) override;
  // Callbacks may call stop(), which then does not wait; they must not destroy the source.
  void stop() override;

 protected:
  // Starts `worker` on a thread named `threadName` (its first 15 bytes).
  ThreadedFrameSource(std::shared_ptr<FrameWorker> worker, const std::string& threadName);

 private:
  std::shared_ptr<FrameWorker> worker_;
  std::mutex threadMutex_;
  std::thread thread_;  // under threadMutex_
};

}  // namespace raze::platform::media
