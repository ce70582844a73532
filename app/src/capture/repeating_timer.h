#pragma once
// A thread of its own that calls a task at a fixed period, first one period after the start.
// Late ticks are not made up: the schedule moves on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace raze::app {

class RepeatingTimer {
 public:
  RepeatingTimer(std::string threadName, std::chrono::microseconds period,
                 std::function<void()> task);
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Returns once no task runs any more; not from within the task.
  void stop();

 private:
  void run(const std::string& threadName);

  const std::chrono::microseconds period_;
  const std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace raze::app
