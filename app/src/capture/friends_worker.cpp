#include "capture/friends_worker.h"

#include <chrono>
#include <utility>

#include "capture/thread_name.h"

namespace raze::app {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

FriendsWorker::FriendsWorker(const FriendsConfig& config, StreamEngine& engine,
                             platform::VideoEncoders& encoders)
    : encoder_(config, engine, encoders) {}

void FriendsWorker::start() {
  std::lock_guard lock(mutex_);
  if (running_ || stopping_) return;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void FriendsWorker::offer(const platform::Frame& frame) {
  spare_.copyFrom(frame);
  bool wasFresh = false;
  {
    std::lock_guard lock(mutex_);
    std::swap(spare_, latest_);
    latestUs_ = frame.captureUs;
    wasFresh = std::exchange(fresh_, true);
  }
  if (!wasFresh) wake_.notify_one();
}

void FriendsWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void FriendsWorker::run() {
  nameThisThread("link-guests");
  auto due = std::chrono::steady_clock::now() + kTick;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_until(lock, due, [this] { return fresh_ || stopping_; });
    if (stopping_) break;
    const bool took = fresh_;
    if (took) {
      std::swap(latest_, taken_);
      takenUs_ = latestUs_;
      haveTaken_ = true;
      fresh_ = false;
    }
    lock.unlock();
    if (took) encoder_.take(taken_.frame(takenUs_));
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) {
      const auto latest = taken_.frame(takenUs_);
      encoder_.tick(haveTaken_ ? &latest : nullptr);
      due += kTick;
      if (due <= now) due = now + kTick;
    }
    lock.lock();
  }
  lock.unlock();
  encoder_.close("capture stopped");
}

}  // namespace raze::app
