/*
 * Asks the desktop's idle service, over the session bus, to hold off, and undoes that on
 * destruction. Construction runs one way: look for a bus, connect, ask the bus daemon whether the
 * service has an owner, then call Inhibit. A failure at one of these steps ends the attempt with
 * cookie_ empty, and the server's hold stays in force alone. The destructor goes by cookie_, so it
 * calls the service only after a granted request.
 */
#include "screen_saver_inhibit.h"

#include <cstdlib>
#include <filesystem>

#include "log_line.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
// Applies to each call by itself: the owner query and Inhibit can together hold up construction
// for 2 s, besides the time taken to connect.
constexpr int kTimeoutMs = 1000;  // the main thread waits for these calls

// Without a session bus GIO would launch one of its own that outlives the program.
bool sessionBusExists() {
  // A variable that is set but empty counts as unset and falls through to the socket check.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  // With "/run/user/1000" the socket looked for is "/run/user/1000/bus"; a relative value is
  // turned down.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The error_code overload keeps exists() from throwing; a path that cannot be examined reads as
  // absent.
  std::error_code ignored;
  return runtime != nullptr && *runtime == '/' &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

// Null means failure, with the reason in `error`; success clears what an earlier call left there.
// GIO takes over the floating `args`, so callers pass a fresh g_variant_new and do not unref it.
// NO_AUTO_START keeps the message from launching a service that isn't running.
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

ScreenSaverInhibit::ScreenSaverInhibit(std::unique_ptr<AwakeHold> serverHold,
                                       const std::string& reason)
    : serverHold_(std::move(serverHold)) {
  if (sessionBusExists()) inhibit(reason);
}

void ScreenSaverInhibit::inhibit(const std::string& reason) {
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
  // Stays FALSE when the query itself fails, so a failed query ends the same way as a missing
  // owner.
  gboolean hasOwner = FALSE;
  if (owned) g_variant_get(owned.get(), "(b)", &hasOwner);
  if (!hasOwner) return;  // a bare session: the server's own screen saver is all there is
  GVariantPtr reply =
      call(bus_.get(), kService, kPath, kService, "Inhibit",
           g_variant_new("(ss)", "Mirethal Raze", reason.c_str()), G_VARIANT_TYPE("(u)"), &error);
  if (!reply) {
    logLine(std::string("awake: the desktop refused to stay awake: ") + error->message);
    return;
  }
  // Stored only after a reply, so a filled cookie_ also implies a live bus_ for the destructor.
  guint32 cookie = 0;
  g_variant_get(reply.get(), "(u)", &cookie);
  cookie_ = cookie;
}

// The desktop is released before the server's screen saver (serverHold_, a member) resumes.
ScreenSaverInhibit::~ScreenSaverInhibit() {
  // Tests whether a cookie is present, not its value: a cookie of 0 is handed back too.
  if (cookie_) {
    GErrorPtr error;
    GVariantPtr reply = call(bus_.get(), kService, kPath, kService, "UnInhibit",
                             g_variant_new("(u)", *cookie_), nullptr, &error);
    if (!reply) logLine(std::string("awake: cannot release the desktop: ") + error->message);
  }
}

}  // namespace raze::platform::desktop
