#pragma once
// What the desktop shell asks of the X server: the extensions capture and injection need, the
// accessibility bus's address on the root window, GDK's X side (the status icon, the work
// area), and the server's screen saver.

#include "display_server.h"

namespace raze::platform::x11 {

class XConnection;

class X11DisplayServer final : public desktop::DisplayServer {
 public:
  // `x` may be null (no display); it must outlive this and its holds. The extensions are
  // asked once, here: they do not change while we are connected.
  explicit X11DisplayServer(XConnection* x);

  bool capturesScreen() const override { return capture_; }
  bool injectsInput() const override { return injection_; }
  std::optional<std::string> accessibilityBusAddress() const override;
  bool gtkOnX11() const override;
  bool publishesWorkArea() const override;
  std::unique_ptr<AwakeHold> holdScreenSaver() const override;

 private:
  XConnection* x_;
  bool capture_ = false;
  bool injection_ = false;
};

}  // namespace raze::platform::x11
