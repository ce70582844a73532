#include "capture/repeating_timer.h"

#include "capture/thread_name.h"

namespace raze::app {

RepeatingTimer::RepeatingTimer(std::string threadName, std::chrono::microseconds period,
                               std::function<void()> task)
    : period_(period), task_(std::move(task)) {
  thread_ = std::thread([this, name = std::move(threadName)] { run(name); });
}

void RepeatingTimer::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopping_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RepeatingTimer::run(const std::string& threadName) {
  nameThisThread(threadName);
  auto due = std::chrono::steady_clock::now() + period_;
  std::unique_lock lock(mutex_);
  while (!stopping_.wait_until(lock, due, [this] { return stop_; })) {
    lock.unlock();
    task_();
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    due += period_;
    if (due <= now) due = now + period_;
  }
}

}  // namespace raze::app
