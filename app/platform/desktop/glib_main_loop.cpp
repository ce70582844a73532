/*
 * Runs queued tasks, timers and termination signals as sources on GLib's default context. A posted
 * task goes into a locked queue, and one drain source empties it in batches on the thread that
 * runs the loop. Each timer is a GLib source kept in a map by id, so it can be cancelled until it
 * fires, or at any time if it repeats. The queue and the timer map have separate mutexes, and
 * neither is held while a task or a tick runs, so callbacks may post, add or cancel.
 */
#include "glib_main_loop.h"

#include <glib-unix.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <utility>

namespace raze::platform::desktop {

struct GlibMainLoop::Timer {
  GlibMainLoop* loop;
  TimerId id;
  bool repeat;
  std::function<void()> fn;
};

namespace {

// Destroying detaches the source from its context; the unref then gives up the reference kept
// here. Nulling the pointer makes a second call do nothing.
void destroySource(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

GlibMainLoop::GlibMainLoop()
    : context_(g_main_context_ref(g_main_context_default())),
      loop_(g_main_loop_new(context_, FALSE)) {}

// The default context can outlive this object, so the sources that carry `this` are detached
// before the loop and context references go.
GlibMainLoop::~GlibMainLoop() {
  destroySource(sigint_);
  destroySource(sigterm_);
  {
    std::lock_guard lock(timerMutex_);
    for (auto& [id, source] : timers_) destroySource(source);
    timers_.clear();
  }
  {
    std::lock_guard lock(postMutex_);
    destroySource(drainSource_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GlibMainLoop::run() { g_main_loop_run(loop_); }

void GlibMainLoop::quit() { g_main_loop_quit(loop_); }

void GlibMainLoop::post(std::function<void()> task) {
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(task));
  if (drainSource_ != nullptr) return;
  drainSource_ = g_idle_source_new();
  // Idle sources start at a lower priority than timeouts; at the default priority a steady stream
  // of timers cannot hold tasks back.
  g_source_set_priority(drainSource_, G_PRIORITY_DEFAULT);
  g_source_set_callback(drainSource_, &GlibMainLoop::drainThunk, this, nullptr);
  // Attaching wakes the context even when another thread is blocked in run().
  g_source_attach(drainSource_, context_);
}

gboolean GlibMainLoop::drainThunk(gpointer self) {
  static_cast<GlibMainLoop*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void GlibMainLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(postMutex_);
    // Taking the batch and clearing `drainSource_` under one lock means a task posted from now on
    // attaches a new source, which a nested loop inside a task can also dispatch.
    batch.swap(posted_);
    // The context keeps its own reference while it dispatches this source.
    g_source_unref(drainSource_);
    drainSource_ = nullptr;
  }
  for (auto& task : batch) task();
}

MainLoop::TimerId GlibMainLoop::every(double seconds, std::function<void()> tick) {
  return addTimer(seconds, true, std::move(tick));
}

MainLoop::TimerId GlibMainLoop::after(double seconds, std::function<void()> task) {
  return addTimer(seconds, false, std::move(task));
}

MainLoop::TimerId GlibMainLoop::addTimer(double seconds, bool repeat, std::function<void()> fn) {
  // Rounded to whole milliseconds: 0.0166 s gives 17, zero or negative gives 0, and 0.0002 s gives
  // 0, which a repeating timer raises to 1.
  double ms = seconds > 0 ? std::min(seconds * 1000.0, static_cast<double>(G_MAXUINT)) : 0.0;
  auto interval = static_cast<guint>(std::lround(ms));
  if (repeat) interval = std::max(interval, 1u);  // a 0 ms repeating timer would spin
  // Held until the map has the entry: a timer firing at once on the loop's thread waits in
  // forgetTimer rather than missing it.
  std::lock_guard lock(timerMutex_);
  TimerId id = nextTimer_++;
  GSource* source = g_timeout_source_new(interval);
  g_source_set_callback(source, &GlibMainLoop::timerThunk,
                        new Timer{this, id, repeat, std::move(fn)},
                        [](gpointer timer) { delete static_cast<Timer*>(timer); });
  g_source_attach(source, context_);
  timers_.emplace(id, source);
  return id;
}

// The Timer lives until GLib drops the callback, which is after this returns, even when the
// tick cancels its own timer.
gboolean GlibMainLoop::timerThunk(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  if (timer->repeat) {
    timer->fn();
    return G_SOURCE_CONTINUE;
  }
  // Forgotten before it runs, so cancelling its own id from inside the task finds nothing.
  timer->loop->forgetTimer(timer->id);
  timer->fn();
  return G_SOURCE_REMOVE;
}

void GlibMainLoop::forgetTimer(TimerId id) {
  std::lock_guard lock(timerMutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Only our reference goes; returning G_SOURCE_REMOVE makes GLib destroy the source.
  g_source_unref(it->second);
  timers_.erase(it);
}

void GlibMainLoop::cancel(TimerId id) {
  std::lock_guard lock(timerMutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  destroySource(it->second);
  timers_.erase(it);
}

double GlibMainLoop::now() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

void GlibMainLoop::onTerminate(std::function<void()> handler) {
  terminate_ = std::move(handler);
  // The sources stay, so a second signal is handled too; GLib runs them on the loop's thread.
  for (auto [signalNumber, source] : {std::pair{SIGINT, &sigint_}, std::pair{SIGTERM, &sigterm_}}) {
    if (*source != nullptr) continue;
    *source = g_unix_signal_source_new(signalNumber);
    g_source_set_callback(*source, &GlibMainLoop::signalThunk, this, nullptr);
    g_source_attach(*source, context_);
  }
}

void GlibMainLoop::terminateNow() {
  if (terminate_) terminate_();
}

gboolean GlibMainLoop::signalThunk(gpointer self) {
  auto* loop = static_cast<GlibMainLoop*>(self);
  if (loop->terminate_) loop->terminate_();
  return G_SOURCE_CONTINUE;
}

}  // namespace raze::platform::desktop
