#pragma once
// The friend frame queue: the friends encoder puts frames in without ever waiting (a full
// queue refuses), one sender thread takes them out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "clock/clock.h"

namespace raze {

struct FriendFrame {
  std::vector<uint8_t> data;  // copied from the caller
  int32_t number = 0;
  bool key = false;
  Micros capture_us = 0;
  Micros queued_us = 0;
};

class FriendFrameQueue {
 public:
  // A few frames: enough to ride out one slow send, few enough that friends never see a
  // picture that is seconds old.
  static constexpr std::size_t kCapacity = 4;

  // False when full or closed; never waits.
  bool push(FriendFrame frame);
  // The oldest frame, waiting up to `wait`; nothing on time-out or once closed.
  std::optional<FriendFrame> pop(std::chrono::milliseconds wait);
  // Refuses further frames, drops those held and wakes the taker.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<FriendFrame> frames_;
  bool closed_ = false;
};

}  // namespace raze
