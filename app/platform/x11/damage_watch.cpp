/*
 * Gathers screen damage on the server and reports the part that falls inside an area. Creation
 * makes a region and a damage object on the root window, and both ids then belong to the
 * DamageWatch until its destructor. Each question moves the gathered damage into that region,
 * fetches its rectangles, clips them and joins them into one bounding box.
 */
#include "damage_watch.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

#include "x_connection.h"

namespace raze::platform::x11 {
namespace {

struct Box {
  int x0, y0, x1, y1;
};

// Edges are ints because a 16-bit position plus a 16-bit width can exceed 16 bits. x1 and y1 lie
// just past the last pixel.
Box box(const xcb_rectangle_t& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

}  // namespace

std::unique_ptr<DamageWatch> DamageWatch::create(xcb_connection_t* c, xcb_window_t root,
                                                 std::string* error) {
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_damage_id);
  if (present == nullptr || present->present == 0) {
    *error = "the X server has no XDamage";
    return nullptr;
  }
  // Damage answers a client only after it said which version it speaks.
  auto version = waitReply(c, xcb_damage_query_version_reply, xcb_damage_query_version(c, 1, 1));
  if (!version) {
    *error = "XDamage did not answer";
    return nullptr;
  }
  uint32_t region = xcb_generate_id(c);
  uint32_t damage = xcb_generate_id(c);
  xcb_generic_error_t* failure =
      xcb_request_check(c, xcb_xfixes_create_region_checked(c, region, 0, nullptr));
  if (failure == nullptr) {
    // NonEmpty: one event each time the damage stops being empty, never a flood of them.
    failure = xcb_request_check(
        c, xcb_damage_create_checked(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    // No DamageWatch exists yet to free the region, so it goes here.
    if (failure != nullptr) discard(c, xcb_xfixes_destroy_region_checked(c, region));
  }
  if (failure != nullptr) {
    std::free(failure);
    *error = "cannot watch the screen for changes (XDamage)";
    return nullptr;
  }
  return std::unique_ptr<DamageWatch>(new DamageWatch(c, damage, region));
}

DamageWatch::~DamageWatch() {
  if (xcb_connection_has_error(c_) != 0) return;
  discard(c_, xcb_damage_destroy_checked(c_, damage_));
  discard(c_, xcb_xfixes_destroy_region_checked(c_, region_));
  xcb_flush(c_);
}

std::optional<DamageWatch::Change> DamageWatch::takeWithin(const xcb_rectangle_t& area) {
  // Without a repair region the subtract takes all the damage, including what lies outside `area`,
  // so that part is not reported by a later call. It must come before the fetch, which reads what
  // it wrote.
  discard(c_, xcb_damage_subtract_checked(c_, damage_, XCB_NONE, region_));
  auto reply = waitReply(c_, xcb_xfixes_fetch_region_reply, xcb_xfixes_fetch_region(c_, region_));
  if (!reply) return std::nullopt;
  const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
  const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
  const Box limit = box(area);
  Change change;
  // Starts inside out so that the first overlap replaces every edge: an area of 100x100 at 0,0
  // starts as {100,100,0,0}, and a rectangle of 30x40 at 10,20 makes it {10,20,40,60}.
  Box bounds{limit.x1, limit.y1, limit.x0, limit.y0};
  for (int i = 0; i < count; ++i) {
    const Box r = box(rects[i]);
    const Box inside{std::max(r.x0, limit.x0), std::max(r.y0, limit.y0), std::min(r.x1, limit.x1),
                     std::min(r.y1, limit.y1)};
    // Rectangles that only touch the area's edge share no pixel with it.
    if (inside.x0 >= inside.x1 || inside.y0 >= inside.y1) continue;
    change.any = true;
    bounds = {std::min(bounds.x0, inside.x0), std::min(bounds.y0, inside.y0),
              std::max(bounds.x1, inside.x1), std::max(bounds.y1, inside.y1)};
  }
  if (change.any) {
    change.bounds = {static_cast<int16_t>(bounds.x0), static_cast<int16_t>(bounds.y0),
                     static_cast<uint16_t>(bounds.x1 - bounds.x0),
                     static_cast<uint16_t>(bounds.y1 - bounds.y0)};
  }
  return change;
}

}  // namespace raze::platform::x11
