#pragma once
// The one UI thread. Everything the application shell does runs on it; other threads hand work
// over with post().

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  // Whether the caller is on the loop's thread: the one that made the loop and runs it.
  virtual bool onLoopThread() const = 0;
};

[[noreturn]] inline void calledOffTheMainThread(const char* function, const char* file, int line) {
  (void)std::fprintf(stderr, "%s:%d: %s must run on the main thread\n", file, line, function);
  std::abort();
}

}  // namespace raze::platform

// Marks a function that must run on the main thread (`loop`'s). Checked in debug builds and in
// the sanitizer builds (RAZE_DEBUG_CHECKS), which run every test; compiled out in release.
#if !defined(NDEBUG) || defined(RAZE_DEBUG_CHECKS)
#define RAZE_ASSERT_MAIN_THREAD(loop) \
  ((loop).onLoopThread() ? void(0)    \
                         : ::raze::platform::calledOffTheMainThread(__func__, __FILE__, __LINE__))
#else
#define RAZE_ASSERT_MAIN_THREAD(loop) ((void)0)
#endif
