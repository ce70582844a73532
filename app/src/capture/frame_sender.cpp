/*
 * A one-place mailbox between the encoding side and a sending thread. put() fills waiting_, run()
 * moves the frame out and sends it with the lock free, and every change of state wakes all
 * waiters, since put(), drain() and run() wait for different conditions on the same variable.
 */
#include "capture/frame_sender.h"

#include <utility>

#include "capture/thread_name.h"

namespace raze::app {

FrameSender::FrameSender(StreamEngine& engine, int32_t stream, const std::string& threadName,
                         std::function<void(const OutgoingFrame&, uint64_t)> sent)
    : engine_(engine), stream_(stream), sent_(std::move(sent)) {
  // The name is copied into the lambda, as the caller's string may be gone when the thread reads
  // it.
  thread_ = std::thread([this, threadName] { run(threadName); });
}

bool FrameSender::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_.has_value();
}

std::optional<uint32_t> FrameSender::put(OutgoingFrame frame, bool replaces) {
  std::unique_lock lock(mutex_);
  if (!replaces) changed_.wait(lock, [this] { return stop_ || !waiting_; });
  if (stop_) return std::nullopt;
  std::optional<uint32_t> replaced;
  if (waiting_) {
    // If 7 waits and 8 replaces it, the new frame leaves as 7 and 7 is returned.
    replaced = waiting_->number;
    frame.number = *replaced;
  }
  waiting_ = std::move(frame);
  changed_.notify_all();
  return replaced;
}

void FrameSender::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stop_ || (!waiting_ && !sending_); });
}

void FrameSender::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.reset();
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void FrameSender::run(const std::string& threadName) {
  nameThisThread(threadName);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || waiting_; });
    if (stop_) return;
    OutgoingFrame frame = std::move(*waiting_);
    waiting_.reset();
    // Set under the same lock that emptied waiting_; otherwise drain() could see neither and
    // return early.
    sending_ = true;
    changed_.notify_all();
    lock.unlock();
    engine_.sendFrame(stream_, frame.number, frame.key, frame.captureUs, frame.annexB);
    const uint64_t end = engine_.now();
    // Runs without the lock but before sending_ clears, so drain() waits for the callback too.
    if (sent_) sent_(frame, end > frame.encodedUs ? end - frame.encodedUs : 0);
    lock.lock();
    sending_ = false;
    changed_.notify_all();
  }
}

}  // namespace raze::app
