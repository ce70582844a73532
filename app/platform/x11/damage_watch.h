#pragma once
// What changed on screen, from XDamage on the root window: the damage gathered since the last
// question is taken (and cleared) into a region whose rectangles are tested against an area.
// Taking it is one round trip, cheaper than a grab and a conversion of a screen that is still.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>

namespace raze::platform::x11 {

class DamageWatch {
 public:
  // Null with `error` set when the server has no XDamage or XFixes regions. The connection
  // must have asked for XFixes 2 or newer already.
  static std::unique_ptr<DamageWatch> create(xcb_connection_t* c, xcb_window_t root,
                                             std::string* error);
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  struct Change {
    bool any = false;
    xcb_rectangle_t bounds{};  // of what changed inside the area, when any
  };
  // What changed inside `area` since the last call; none when the server is gone.
  std::optional<Change> takeWithin(const xcb_rectangle_t& area);

 private:
  DamageWatch(xcb_connection_t* c, uint32_t damage, uint32_t region)
      : c_(c), damage_(damage), region_(region) {}

  xcb_connection_t* c_;
  uint32_t damage_;
  uint32_t region_;
};

}  // namespace raze::platform::x11
