#include "linux_desktop_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "autostart_entry.h"
#include "backend_parts.h"
#include "glib_ptr.h"
#include "gtk_start.h"
#include "log_line.h"
#include "x_connection.h"

namespace raze::platform::linux_x11 {
namespace {

constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

bool hasExtension(XConnection& x, const char* name) {
  auto lock = x.lock();
  auto reply =
      waitReply(x.get(), xcb_query_extension_reply,
                xcb_query_extension(x.get(), static_cast<uint16_t>(std::strlen(name)), name));
  return reply && reply->present;
}

GObjectPtr<GDBusConnection> sessionBus() {
  return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

std::filesystem::path program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace

bool waylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') ||
         (type != nullptr && std::strcmp(type, "wayland") == 0);
}

LinuxDesktopSetup::LinuxDesktopSetup(XConnection* x, std::string probeHost, uint16_t probePort)
    : probeHost_(std::move(probeHost)), probePort_(probePort) {
  if (x != nullptr && x->alive()) {
    // The server's extensions do not change while we are connected: ask once.
    x11Capture_ = x->extensions().randr && hasExtension(*x, "MIT-SHM");
    xtest_ = x->extensions().xtest;
  }
}

LinuxDesktopSetup::~LinuxDesktopSetup() = default;

DesktopAccess LinuxDesktopSetup::access() {
  DesktopAccess a;
  a.wayland = waylandSession();
  a.screen = x11Capture_ && !a.wayland;
  a.input = xtest_;
  if (auto bus = sessionBus()) {
    // Not started for the asking: a bus that is not running is not on.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), kA11yBus, kA11yPath, kProperties, "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    if (reply) {
      GVariant* inner = nullptr;
      g_variant_get(reply.get(), "(v)", &inner);
      GVariantPtr value(inner);
      a.accessibilityBus =
          g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    }
  }
  return a;
}

bool LinuxDesktopSetup::setAccessibilityBus(bool on) {
  auto bus = sessionBus();
  if (!bus) return false;
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kA11yBus, kA11yPath, kProperties, "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw));
  GErrorPtr error(raw);
  if (error) logLine(std::string("accessibility bus: ") + error->message);
  return reply != nullptr;
}

std::optional<std::string> LinuxDesktopSetup::probeNetwork() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return std::string("no socket: ") + std::strerror(errno);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(probePort_);
  std::optional<std::string> error;
  if (::inet_pton(AF_INET, probeHost_.c_str(), &to.sin_addr) != 1) {
    error = "not an address: " + probeHost_;
  } else {
    const unsigned char zero = 0;
    if (::sendto(fd, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      error = std::string("nothing sent to ") + probeHost_ + ": " + std::strerror(errno);
    }
  }
  ::close(fd);
  return error;
}

std::optional<NetworkBlock> LinuxDesktopSetup::networkBlock(uint16_t port) {
  return firewallBlock(firewall_, port);
}

bool LinuxDesktopSetup::openAtLogin() { return autostartEnabled(autostartPath()); }

std::optional<std::string> LinuxDesktopSetup::setOpenAtLogin(bool on) {
  if (!on) return removeAutostart(autostartPath());
  return writeAutostart(autostartPath(), autostartTemplatePath(), program());
}

void LinuxDesktopSetup::listenForNewStarts(std::function<void()> startedAgain) {
  service_ = RunningCopyService::start(std::move(startedAgain));
}

bool LinuxDesktopSetup::tellRunningCopy() { return callRunningCopy(); }

std::unique_ptr<DesktopSetup> makeDesktopSetup(XConnection* x) {
  return std::make_unique<LinuxDesktopSetup>(x);
}

}  // namespace raze::platform::linux_x11
