#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_thread.h"
#include "desktop_fixture.h"

namespace raze::platform::x11 {
namespace {

// GDBus checks incoming calls against this description, so handlers see only these two methods,
// with arguments of these types.
constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.ScreenSaver'>
    <method name='Inhibit'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='UnInhibit'><arg type='u' direction='in'/></method>
  </interface>
</node>)";

// A desktop's idle service, as GNOME and KDE offer it, on a thread and bus connection of its
// own; it records the calls it gets.
class FakeScreenSaver {
 public:
  FakeScreenSaver() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // Waiting here means the name is already on the bus when the test makes its first call;
    // otherwise that call could find no service.
    changed_.wait(lock, [&] { return state_ != State::kStarting; });
  }
  ~FakeScreenSaver() {
    // Quitting from inside the loop: a quit before run() starts would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool serving() {
    std::lock_guard lock(mutex_);
    return state_ == State::kServing;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  enum class State { kStarting, kServing, kFailed };

  void serve() {
    // GDBus delivers an object's calls to the context that is the thread's default when the object
    // is registered, so this must come before the registration.
    g_main_context_push_thread_default(context_);
    bool ok = false;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection, not the process-wide one from g_bus_get_sync, so closing it at the end
    // does not touch other users of the bus in this process.
    GDBusConnection* bus =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (bus != nullptr && node != nullptr) {
      static const GDBusInterfaceVTable vtable = {&FakeScreenSaver::onCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // The name is taken after the object is registered, so whoever finds the name also finds the
      // object behind it.
      ok = test_support::ownName(bus, "org.freedesktop.ScreenSaver");
    }
    {
      std::lock_guard lock(mutex_);
      state_ = ok ? State::kServing : State::kFailed;
    }
    changed_.notify_all();
    // Calls that arrive between the notification and this line wait in the context and are handled
    // when the loop starts. After a failure the loop is skipped and the thread goes straight to
    // its clean-up.
    if (ok) g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                     gpointer self) {
    auto* fake = static_cast<FakeScreenSaver*>(self);
    std::string call = method;
    bool inhibit = call == "Inhibit";
    if (inhibit) {
      const gchar* app = nullptr;
      const gchar* reason = nullptr;
      // The & in the format borrows both strings from `args`; they are copied into `call` before
      // the invocation is answered.
      g_variant_get(args, "(&s&s)", &app, &reason);
      call += std::string(" ") + app + " / " + reason;
    } else {
      guint32 cookie = 0;
      g_variant_get(args, "(u)", &cookie);
      call += " " + std::to_string(cookie);
    }
    {
      // Recorded before the reply, so the caller sees it once its call returns.
      std::lock_guard lock(fake->mutex_);
      fake->calls_.push_back(call);
    }
    // Each Inhibit gets the cookie 42, which the caller has to hand back to UnInhibit. A null
    // value is the empty reply of a method that returns nothing.
    g_dbus_method_invocation_return_value(invocation,
                                          inhibit ? g_variant_new("(u)", 42u) : nullptr);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kStarting;
  std::vector<std::string> calls_;
  // Made with the object, before the thread starts, so the destructor can use and free both even
  // if serving failed.
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
};

TEST_F(DesktopTest, AwakeHoldInhibitsTheDesktopsIdleServiceWhileItLives) {
  FakeScreenSaver service;
  ASSERT_TRUE(service.serving()) << "cannot own org.freedesktop.ScreenSaver on the session bus";
  auto hold = platform().session.keepAwake("sharing the screen");
  ASSERT_NE(hold, nullptr);
  // Compared without any waiting: the Inhibit call must have reached the service by the time
  // keepAwake() returns, and UnInhibit by the time reset() does.
  EXPECT_EQ(service.calls(),
            std::vector<std::string>{"Inhibit Mirethal Raze / sharing the screen"});
  hold.reset();
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"Inhibit Mirethal Raze / sharing the screen",
                                                       "UnInhibit 42"}));
}

}  // namespace
}  // namespace raze::platform::x11
