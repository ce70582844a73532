/*
 * Passes frames from one thread to another through a bounded deque. One mutex guards both the
 * deque and the closed flag, and a condition variable wakes the taker. Closing is final: nothing
 * here clears the flag again.
 */
#include "friends/frame_queue.h"

namespace raze {

bool FriendFrameQueue::push(FriendFrame frame) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || frames_.size() >= kCapacity) return false;
    frames_.push_back(std::move(frame));
  }
  // Notified after the lock is released, so the woken taker need not block on the mutex.
  ready_.notify_one();
  return true;
}

std::optional<FriendFrame> FriendFrameQueue::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !frames_.empty(); });
  if (closed_ || frames_.empty()) return std::nullopt;
  FriendFrame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

void FriendFrameQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
  }
  ready_.notify_all();
}

bool FriendFrameQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace raze
