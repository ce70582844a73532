#include "accessibility_bus.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "glib_ptr.h"
#include "x_connection.h"

namespace raze::platform::linux_x11 {
namespace {

constexpr int kCallTimeoutMs = 3000;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The property the bus launcher sets on the root window; none when absent.
std::optional<std::string> addressOnRootWindow() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<std::string> address;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    constexpr char kName[] = "AT_SPI_BUS";
    auto atom = waitReply(c, xcb_intern_atom_reply, xcb_intern_atom(c, 1, sizeof kName - 1, kName));
    if (atom && atom->atom != XCB_ATOM_NONE) {
      auto property = waitReply(c, xcb_get_property_reply,
                                xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024));
      if (property && property->type != XCB_ATOM_NONE) {
        address = std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                              static_cast<size_t>(xcb_get_property_value_length(property.get())));
      }
    }
  }
  xcb_disconnect(c);
  return address;
}

struct CloseAndUnref {
  void operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};
using BusPtr = std::unique_ptr<GDBusConnection, CloseAndUnref>;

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
  g_variant_get(reply.get(), "(&s)", &address);
  if (address == nullptr || *address == '\0') return std::nullopt;
  return std::string(address);
}

}  // namespace

bool accessibilityBusReachable() {
  std::optional<std::string> address = environment("AT_SPI_BUS_ADDRESS");
  if (!address && environment("DISPLAY") && !environment("WAYLAND_DISPLAY")) {
    address = addressOnRootWindow();
  }
  if (!address) address = addressFromSessionBus();
  return address && connectTo(*address) != nullptr;
}

}  // namespace raze::platform::linux_x11
