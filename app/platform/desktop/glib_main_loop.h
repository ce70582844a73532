#pragma once
// The main loop on GLib's default context, so that GTK windows can share it later.
// post() is safe from any thread: tasks wait in a queue of our own (which keeps their order)
// and one idle source on the context drains it. Timers and the signal handlers are sources on
// the same context and run on the thread that calls run().

#include <glib.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "main_loop.h"

namespace raze::platform::desktop {

class GlibMainLoop final : public MainLoop {
 public:
  GlibMainLoop();
  ~GlibMainLoop() override;
  GlibMainLoop(const GlibMainLoop&) = delete;
  GlibMainLoop& operator=(const GlibMainLoop&) = delete;

  void run() override;
  void quit() override;
  void post(std::function<void()> task) override;
  TimerId every(double seconds, std::function<void()> tick) override;
  TimerId after(double seconds, std::function<void()> task) override;
  void cancel(TimerId id) override;
  double now() override;
  void onTerminate(std::function<void()> handler) override;
  // Runs the terminate handler now, as a signal would, for an end that cannot wait for the
  // loop (the display server went away under GDK).
  void terminateNow();
  bool onLoopThread() const override { return std::this_thread::get_id() == owner_; }

 private:
  struct Timer;
  static gboolean drainThunk(gpointer self);
  static gboolean timerThunk(gpointer timer);
  static gboolean signalThunk(gpointer self);
  void drain();
  TimerId addTimer(double seconds, bool repeat, std::function<void()> fn);
  void forgetTimer(TimerId id);

  GMainContext* context_;
  GMainLoop* loop_;

  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  GSource* drainSource_ = nullptr;  // attached while `posted_` is not empty

  std::mutex timerMutex_;
  TimerId nextTimer_ = 1;
  std::map<TimerId, GSource*> timers_;

  std::function<void()> terminate_;
  GSource* sigint_ = nullptr;
  GSource* sigterm_ = nullptr;
  const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace raze::platform::desktop
