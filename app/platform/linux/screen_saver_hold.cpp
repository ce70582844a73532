#include "screen_saver_hold.h"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <filesystem>

#include "log_line.h"
#include "x_connection.h"

namespace raze::platform::linux_x11 {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kTimeoutMs = 1000;  // the main thread waits for these calls

// Without a session bus GIO would launch one of its own that outlives the program.
bool sessionBusExists() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return runtime != nullptr && *runtime == '/' &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

GVariantPtr call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
                 const char* method, GVariant* args, const GVariantType* replyType,
                 GErrorPtr* error) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, service, path, interface, method, args,
                                                replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kTimeoutMs, nullptr, &raw));
  error->reset(raw);
  return reply;
}

}  // namespace

ScreenSaverHold::ScreenSaverHold(XConnection* x, const std::string& reason) : x_(x) {
  if (x_ != nullptr && x_->extensions().screensaver) {
    auto lock = x_->lock();
    discard(x_->get(), xcb_screensaver_suspend_checked(x_->get(), 1));
    xcb_flush(x_->get());
    suspended_ = true;
  }
  if (sessionBusExists()) inhibit(reason);
}

void ScreenSaverHold::inhibit(const std::string& reason) {
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus_) {
    logLine(std::string("awake: no session bus: ") + error->message);
    return;
  }
  GVariantPtr owned =
      call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), &error);
  gboolean hasOwner = FALSE;
  if (owned) g_variant_get(owned.get(), "(b)", &hasOwner);
  if (!hasOwner) return;  // a bare session: the X screen saver is all there is
  GVariantPtr reply =
      call(bus_.get(), kService, kPath, kService, "Inhibit",
           g_variant_new("(ss)", "Mirethal Raze", reason.c_str()), G_VARIANT_TYPE("(u)"), &error);
  if (!reply) {
    logLine(std::string("awake: the desktop refused to stay awake: ") + error->message);
    return;
  }
  guint32 cookie = 0;
  g_variant_get(reply.get(), "(u)", &cookie);
  cookie_ = cookie;
}

ScreenSaverHold::~ScreenSaverHold() {
  if (cookie_) {
    GErrorPtr error;
    GVariantPtr reply = call(bus_.get(), kService, kPath, kService, "UnInhibit",
                             g_variant_new("(u)", *cookie_), nullptr, &error);
    if (!reply) logLine(std::string("awake: cannot release the desktop: ") + error->message);
  }
  if (suspended_) {
    auto lock = x_->lock();
    discard(x_->get(), xcb_screensaver_suspend_checked(x_->get(), 0));
    xcb_flush(x_->get());
  }
}

}  // namespace raze::platform::linux_x11
