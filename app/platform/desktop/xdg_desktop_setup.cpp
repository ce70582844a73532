/*
 * Reports and changes what the desktop permits, mixing answers fixed at construction with ones
 * looked up on each call. Capture and injection are remembered from the display server, while the
 * session type and the accessibility switch are read afresh by access(). The D-Bus calls and the
 * network probe run synchronously on the calling thread. Login start and the running-copy signal
 * are handed to their own helpers.
 */
#include "xdg_desktop_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "autostart_entry.h"
#include "desktop_parts.h"
#include "glib_ptr.h"
#include "gtk_start.h"
#include "log_line.h"
#include "session_type.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

GObjectPtr<GDBusConnection> sessionBus() {
  return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

std::filesystem::path program() {
  std::error_code ec;
  // The error code overload keeps a failed read from throwing; the path is then empty.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace

// Copies two answers and keeps no reference, so the server need not outlive this object.
XdgDesktopSetup::XdgDesktopSetup(const DisplayServer& server, std::string probeHost,
                                 uint16_t probePort)
    : capture_(server.capturesScreen()),
      injection_(server.injectsInput()),
      probeHost_(std::move(probeHost)),
      probePort_(probePort) {}

XdgDesktopSetup::~XdgDesktopSetup() = default;

DesktopAccess XdgDesktopSetup::access() {
  DesktopAccess a;
  a.wayland = SessionType::fromEnvironment().wayland();
  // With capture_ true in a Wayland session, screen is false and wayland true.
  a.screen = capture_ && !a.wayland;
  a.input = injection_;
  if (auto bus = sessionBus()) {
    // Not started for the asking: a bus that is not running is not on.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), kA11yBus, kA11yPath, kProperties, "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    if (reply) {
      GVariant* inner = nullptr;
      g_variant_get(reply.get(), "(v)", &inner);
      // g_variant_get hands over a new reference for "v"; this owner releases it, and inner stays
      // usable until the block ends.
      GVariantPtr value(inner);
      a.accessibilityBus =
          g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    }
  }
  return a;
}

bool XdgDesktopSetup::setAccessibilityBus(bool on) {
  auto bus = sessionBus();
  if (!bus) return false;
  GError* raw = nullptr;
  // Unlike the read in access(), this call may start the service, and it can block for up to three
  // seconds.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kA11yBus, kA11yPath, kProperties, "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw));
  GErrorPtr error(raw);
  if (error) logLine(std::string("accessibility bus: ") + error->message);
  return reply != nullptr;
}

std::optional<std::string> XdgDesktopSetup::probeNetwork() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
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
    // Success means the kernel accepted the one-byte datagram, not that anyone received it.
    if (::sendto(fd, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
      error = std::string("nothing sent to ") + probeHost_ + ": " + std::strerror(errno);
    }
  }
  ::close(fd);
  return error;
}

std::optional<NetworkBlock> XdgDesktopSetup::networkBlock(uint16_t port) {
  return firewallBlock(firewall_, port);
}

bool XdgDesktopSetup::openAtLogin() { return autostartEnabled(autostartPath()); }

std::optional<std::string> XdgDesktopSetup::setOpenAtLogin(bool on) {
  if (!on) return removeAutostart(autostartPath());
  return writeAutostart(autostartPath(), autostartTemplatePath(), program());
}

void XdgDesktopSetup::listenForNewStarts(std::function<void()> startedAgain) {
  // The member keeps the service alive after this call returns.
  service_ = RunningCopyService::start(std::move(startedAgain));
}

bool XdgDesktopSetup::tellRunningCopy() { return callRunningCopy(); }

std::unique_ptr<DesktopSetup> makeDesktopSetup(const DisplayServer& server) {
  return std::make_unique<XdgDesktopSetup>(server);
}

}  // namespace raze::platform::desktop
