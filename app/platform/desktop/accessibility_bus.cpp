/*
 * Finds an address for the accessibility bus and proves it by opening a connection. The sources
 * are tried in turn and the first that yields an address ends the search, so a later one is not
 * asked even if that address then refuses the connection. Asking the session bus takes a
 * short-lived connection of its own, closed again once the reply is read. All calls block the
 * caller.
 */
#include "accessibility_bus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "glib_ptr.h"

namespace raze::platform::desktop {
namespace {

constexpr int kCallTimeoutMs = 3000;

// A variable that is set but empty counts as unset, so the search moves on to the next source.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Connections made for an address are private to their maker, so closing one here disturbs no
// other user of the bus.
struct CloseAndUnref {
  void operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};
using BusPtr = std::unique_ptr<GDBusConnection, CloseAndUnref>;

// Null when the address is malformed or nobody answers; the error text is freed unread.
BusPtr connectTo(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GErrorPtr owned(error);
  return BusPtr(c);
}

// The session bus as libdbus finds it without starting one.
std::optional<std::string> sessionBusAddress() {
  if (auto address = environment("DBUS_SESSION_BUS_ADDRESS")) return address;
  if (auto runtime = environment("XDG_RUNTIME_DIR")) {
    const auto socket = std::filesystem::path(*runtime) / "bus";
    std::error_code ignored;
    // The overload with an error code makes a missing path a plain "no" instead of an exception.
    if (std::filesystem::is_socket(socket, ignored)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

std::optional<std::string> addressFromSessionBus() {
  const auto session = sessionBusAddress();
  if (!session) return std::nullopt;
  auto bus = connectTo(*session);
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  GErrorPtr owned(error);
  if (!reply) return std::nullopt;
  const gchar* address = nullptr;
  // "&s" lends a pointer into the reply, so the text must be copied before the reply is released.
  g_variant_get(reply.get(), "(&s)", &address);
  if (address == nullptr || *address == '\0') return std::nullopt;
  return std::string(address);
}

}  // namespace

bool accessibilityBusReachable(const DisplayServer& server) {
  std::optional<std::string> address = environment("AT_SPI_BUS_ADDRESS");
  if (!address) address = server.accessibilityBusAddress();
  if (!address) address = addressFromSessionBus();
  return address && connectTo(*address) != nullptr;
}

}  // namespace raze::platform::desktop
