#pragma once
// A connection to the session bus served by a thread of its own, for test stand-ins of desktop
// services (a panel's tray host, a notification server). The program under test serves its own
// objects on the main thread, so calls into it must come from here or they would wait on
// themselves.

#include <gio/gio.h>

#include <functional>
#include <future>
#include <thread>

namespace raze::platform::test_support {

class BusThread {
 public:
  BusThread();
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Runs `fn` on the thread with its connection; the future holds its result.
  template <typename Fn>
  auto run(Fn fn) -> std::future<decltype(fn(static_cast<GDBusConnection*>(nullptr)))> {
    using R = decltype(fn(static_cast<GDBusConnection*>(nullptr)));
    auto task = std::make_shared<std::packaged_task<R()>>([this, fn] { return fn(bus_); });
    auto result = task->get_future();
    invoke([task] { (*task)(); });
    return result;
  }
  GDBusConnection* bus() const { return bus_; }

 private:
  void invoke(std::function<void()> fn);

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

// Turns the main GLib context (GTK's) until `ready` is, or `seconds` pass; true when ready.
template <typename T>
bool spinUntilReady(std::future<T>& ready, double seconds = 10) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (ready.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Asks the bus for `name`, without waiting in its queue; true when `bus` became its owner.
inline bool ownName(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  guint32 answer = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  return answer == 1;  // the primary owner
}

// Turns the main context until `done()` holds or `seconds` pass.
bool spinUntil(const std::function<bool()>& done, double seconds = 10);

}  // namespace raze::platform::test_support
