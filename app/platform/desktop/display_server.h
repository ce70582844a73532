#pragma once
// What the desktop shell asks of the display server under it. The backend of that server
// answers (the X11 one from X and GDK's X side); a server that has none of these keeps the
// defaults, so the shell itself never includes a display server's headers.

#include <memory>
#include <optional>
#include <string>

#include "desktop_session.h"

namespace raze::platform::desktop {

class DisplayServer {
 public:
  virtual ~DisplayServer() = default;

  // Whether the server lets us capture its screen and inject input: asked once, at start.
  virtual bool capturesScreen() const { return false; }
  virtual bool injectsInput() const { return false; }
  // Where the accessibility bus's launcher left the bus's address on the display, if anywhere.
  virtual std::optional<std::string> accessibilityBusAddress() const { return std::nullopt; }
  // Whether GTK draws on X, where GTK's status icon (the tray's stand-in while no tray host
  // is there) exists alone. Asked on the main thread once GTK is started.
  virtual bool gtkOnX11() const { return false; }
  // Whether the window manager publishes the work area (the monitor less the panels). Main
  // thread, GTK started.
  virtual bool publishesWorkArea() const { return false; }
  // Keeps the server's own screen saver off while the hold lives; none where it has none.
  virtual std::unique_ptr<AwakeHold> holdScreenSaver() const { return nullptr; }
};

}  // namespace raze::platform::desktop
