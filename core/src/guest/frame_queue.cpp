#include "guest/frame_queue.h"

namespace raze {

bool GuestFrameQueue::push(GuestFrame frame) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || frames_.size() >= kCapacity) return false;
    frames_.push_back(std::move(frame));
  }
  ready_.notify_one();
  return true;
}

std::optional<GuestFrame> GuestFrameQueue::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !frames_.empty(); });
  if (closed_ || frames_.empty()) return std::nullopt;
  GuestFrame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

void GuestFrameQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
  }
  ready_.notify_all();
}

bool GuestFrameQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace raze
