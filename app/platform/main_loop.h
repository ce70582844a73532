#pragma once
// The one UI thread. Everything the application shell does runs on it; other threads hand work
// over with post().

#include <cstdint>
#include <functional>

namespace raze::platform {

class MainLoop {
 public:
  using TimerId = uint64_t;

  virtual ~MainLoop() = default;

  // Runs until quit(); returns on the main thread.
  virtual void run() = 0;
  virtual void quit() = 0;
  // Queues a task for the main thread; safe from any thread. Tasks run in the order posted.
  virtual void post(std::function<void()> task) = 0;
  // A repeating timer; it keeps firing while menus and dialogs are open.
  virtual TimerId every(double seconds, std::function<void()> tick) = 0;
  virtual TimerId after(double seconds, std::function<void()> task) = 0;
  // Cancelling an unknown or finished timer does nothing.
  virtual void cancel(TimerId id) = 0;
  // Seconds on a monotonic clock.
  virtual double now() = 0;
  // Called on the main thread when the system asks the program to end (SIGINT, SIGTERM).
  virtual void onTerminate(std::function<void()> handler) = 0;
};

}  // namespace raze::platform
