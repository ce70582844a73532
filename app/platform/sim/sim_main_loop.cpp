#include "sim_main_loop.h"

#include <algorithm>
#include <chrono>

namespace raze::platform::sim {

void SimMainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

bool SimMainLoop::runOne(std::unique_lock<std::mutex>& lock) {
  if (tasks_.empty()) return false;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  lock.unlock();
  task();
  lock.lock();
  return true;
}

void SimMainLoop::run() {
  std::unique_lock lock(mutex_);
  quit_ = false;
  while (!quit_) {
    if (!runOne(lock)) posted_.wait(lock);
  }
}

void SimMainLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  posted_.notify_all();
}

void SimMainLoop::drain() {
  std::unique_lock lock(mutex_);
  for (size_t n = tasks_.size(); n > 0 && runOne(lock); --n) {
  }
}

bool SimMainLoop::runUntil(const std::function<bool()>& done, double realSeconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(realSeconds));
  std::unique_lock lock(mutex_);
  while (true) {
    while (runOne(lock)) {
    }
    lock.unlock();
    const bool ok = done();
    lock.lock();
    if (ok) return true;
    // Other threads change what `done` reads without posting, so it is asked again often.
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
      lock.unlock();
      return done();
    }
    posted_.wait_until(lock, std::min(until, now + std::chrono::milliseconds(5)));
  }
}

MainLoop::TimerId SimMainLoop::every(double seconds, std::function<void()> tick) {
  timers_[next_] = {now_ + seconds, seconds, std::move(tick)};
  return next_++;
}

MainLoop::TimerId SimMainLoop::after(double seconds, std::function<void()> task) {
  timers_[next_] = {now_ + seconds, 0, std::move(task)};
  return next_++;
}

void SimMainLoop::cancel(TimerId id) { timers_.erase(id); }

void SimMainLoop::advance(double seconds) {
  const double end = now_ + seconds;
  while (true) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    now_ = next->second.due;
    auto task = next->second.task;  // the task may cancel its own timer
    if (next->second.every > 0) {
      next->second.due += next->second.every;
    } else {
      timers_.erase(next);
    }
    task();
  }
  now_ = end;
}

}  // namespace raze::platform::sim
