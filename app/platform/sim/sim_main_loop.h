#pragma once
// A main loop on a clock the test moves: posted tasks run when the test drains them, timers
// fire when the test advances time. Tasks may be posted from any thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "main_loop.h"

namespace raze::platform::sim {

class SimMainLoop final : public MainLoop {
 public:
  void run() override;
  void quit() override;
  void post(std::function<void()> task) override;
  TimerId every(double seconds, std::function<void()> tick) override;
  TimerId after(double seconds, std::function<void()> task) override;
  void cancel(TimerId id) override;
  double now() override { return now_; }
  void onTerminate(std::function<void()> handler) override { terminate_ = std::move(handler); }
  bool onLoopThread() const override { return std::this_thread::get_id() == owner_; }

  // Runs posted tasks until `done` holds or `realSeconds` of wall time pass; true when done.
  bool runUntil(const std::function<bool()>& done, double realSeconds = 10);
  // Runs the tasks posted so far.
  void drain();
  // Moves the clock, firing due timers in time order.
  void advance(double seconds);
  // What SIGTERM would do.
  void terminate() {
    if (terminate_) terminate_();
  }
  size_t timerCount() const { return timers_.size(); }

 private:
  struct Timer {
    double due = 0;
    double every = 0;  // 0: once
    std::function<void()> task;
  };
  bool runOne(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  double now_ = 1000;  // well past zero, as a monotonic clock is
  TimerId next_ = 1;
  std::map<TimerId, Timer> timers_;
  std::function<void()> terminate_;
  const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace raze::platform::sim
