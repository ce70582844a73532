#include "x11_display_server.h"

#include <gdk/gdkx.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "x_connection.h"

namespace raze::platform::x11 {
namespace {

bool hasExtension(XConnection& x, const char* name) {
  auto lock = x.lock();
  auto reply =
      waitReply(x.get(), xcb_query_extension_reply,
                xcb_query_extension(x.get(), static_cast<uint16_t>(std::strlen(name)), name));
  return reply && reply->present;
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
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

// Suspends the X server's screen saver while it lives; the server resumes it if our connection
// dies.
class ScreenSaverSuspend final : public AwakeHold {
 public:
  explicit ScreenSaverSuspend(XConnection& x) : x_(x) { suspend(1); }
  ~ScreenSaverSuspend() override { suspend(0); }
  ScreenSaverSuspend(const ScreenSaverSuspend&) = delete;
  ScreenSaverSuspend& operator=(const ScreenSaverSuspend&) = delete;

 private:
  void suspend(uint32_t on) {
    auto lock = x_.lock();
    discard(x_.get(), xcb_screensaver_suspend_checked(x_.get(), on));
    xcb_flush(x_.get());
  }

  XConnection& x_;
};

}  // namespace

X11DisplayServer::X11DisplayServer(XConnection* x) : x_(x) {
  if (x_ != nullptr && x_->alive()) {
    capture_ = x_->extensions().randr && hasExtension(*x_, "MIT-SHM");
    injection_ = x_->extensions().xtest;
  }
}

// Read on a connection of its own, as libatspi does: only where X is the session's display.
std::optional<std::string> X11DisplayServer::accessibilityBusAddress() const {
  if (!set("DISPLAY") || set("WAYLAND_DISPLAY")) return std::nullopt;
  return addressOnRootWindow();
}

bool X11DisplayServer::gtkOnX11() const { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

bool X11DisplayServer::publishesWorkArea() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  return GDK_IS_X11_SCREEN(screen) && gdk_x11_screen_supports_net_wm_hint(
                                          screen, gdk_atom_intern_static_string("_NET_WORKAREA"));
}

std::unique_ptr<AwakeHold> X11DisplayServer::holdScreenSaver() const {
  if (x_ == nullptr || !x_->extensions().screensaver) return nullptr;
  return std::make_unique<ScreenSaverSuspend>(*x_);
}

}  // namespace raze::platform::x11
