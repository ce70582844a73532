/*
 * Runs a GLib main loop on a thread of its own, with a private context and bus connection, and
 * passes work to it through invoke. spinUntil serves the other side, turning the default context
 * on the caller's thread while it waits.
 */
#include "bus_thread.h"

namespace raze::platform::test_support {

BusThread::BusThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> started;
  auto done = started.get_future();
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(context_);
    // Its own connection, dispatched on this thread's context.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address != nullptr) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    // Reached without a bus as well, so the constructor does not hang; bus_ is then null.
    started.set_value();
    g_main_loop_run(loop_);
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
  });
  done.wait();
}

BusThread::~BusThread() {
  // Queued on the context, so the quit takes effect even if the loop has not begun to run yet.
  invoke([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void BusThread::invoke(std::function<void()> fn) {
  // The heap copy of fn belongs to GLib until the last callback deletes it. Called on the bus
  // thread itself, fn runs before invoke returns.
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool spinUntil(const std::function<bool()>& done, double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  // The condition is tested before the deadline, so one that already holds gives true even with 0
  // seconds.
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace raze::platform::test_support
