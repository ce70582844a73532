/*
 * Lists the active RandR monitors, names the primary one and wakes the screen. Listing reads the
 * monitors first, then the screen resources once, and looks up each monitor's rate in them through
 * its output, CRTC and mode. Each public method takes the connection's lock before it talks to the
 * server, and the helpers rely on that. A missing connection gives an empty answer, not an error.
 */
#include "randr_displays.h"

#include <xcb/dpms.h>
#include <xcb/randr.h>

#include "x_connection.h"

namespace raze::platform::x11 {
namespace {

using MonitorsReply = XReply<xcb_randr_get_monitors_reply_t>;
using ResourcesReply = XReply<xcb_randr_get_screen_resources_current_reply_t>;

MonitorsReply activeMonitors(XConnection& x) {
  if (!x.alive() || !x.extensions().randr) return nullptr;
  // The last argument asks for active monitors only.
  return waitReply(x.get(), xcb_randr_get_monitors_reply,
                   xcb_randr_get_monitors(x.get(), x.root(), 1));
}

// The rate of the mode that drives the monitor's first output; 0 when any step is missing
// (monitors set by hand may have no output at all).
double monitorRate(XConnection& x, const xcb_randr_monitor_info_t& monitor,
                   const xcb_randr_get_screen_resources_current_reply_t* resources) {
  // Failed resources cost only the rate: the monitor is still listed, with 0.
  if (resources == nullptr || xcb_randr_monitor_info_outputs_length(&monitor) == 0) return 0;
  xcb_randr_output_t output = xcb_randr_monitor_info_outputs(&monitor)[0];
  auto info = waitReply(x.get(), xcb_randr_get_output_info_reply,
                        xcb_randr_get_output_info(x.get(), output, resources->config_timestamp));
  // An output without a CRTC is not being driven, so it has no mode to look up.
  if (!info || info->crtc == XCB_NONE) return 0;
  auto crtc = waitReply(x.get(), xcb_randr_get_crtc_info_reply,
                        xcb_randr_get_crtc_info(x.get(), info->crtc, resources->config_timestamp));
  if (!crtc || crtc->mode == XCB_NONE) return 0;
  // The CRTC gives only a mode id; the timings are in the resources' mode list.
  for (auto modes = xcb_randr_get_screen_resources_current_modes_iterator(resources); modes.rem > 0;
       xcb_randr_mode_info_next(&modes)) {
    const xcb_randr_mode_info_t& mode = *modes.data;
    if (mode.id == crtc->mode) {
      return refreshRate(mode.dot_clock, mode.htotal, mode.vtotal, mode.mode_flags);
    }
  }
  return 0;
}

}  // namespace

// Divides the dot clock by the pixels in a whole frame, blanking included: 148,500,000 / (2200 *
// 1125) = 60. The line count is a double since interlace can halve it to a fraction: 1125 becomes
// 562.5, and 74,250,000 / (2200 * 562.5) is 60 too.
double refreshRate(uint32_t dotClock, uint16_t htotal, uint16_t vtotal, uint32_t modeFlags) {
  double lines = vtotal;
  if ((modeFlags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) lines *= 2;
  if ((modeFlags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) lines /= 2;
  // Also keeps the division below from having a zero divisor.
  if (dotClock == 0 || htotal == 0 || lines <= 0) return 0;
  return static_cast<double>(dotClock) / (static_cast<double>(htotal) * lines);
}

std::vector<Display> RandrDisplays::list() {
  std::vector<Display> displays;
  if (x_ == nullptr) return displays;
  auto lock = x_->lock();
  MonitorsReply monitors = activeMonitors(*x_);
  if (!monitors) return displays;
  ResourcesReply resources =
      waitReply(x_->get(), xcb_randr_get_screen_resources_current_reply,
                xcb_randr_get_screen_resources_current(x_->get(), x_->root()));
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    Display d;
    d.id = m.name;
    d.bounds = {static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.width),
                static_cast<double>(m.height)};
    d.pixelWidth = m.width;
    d.pixelHeight = m.height;
    d.hz = monitorRate(*x_, m, resources.get());
    displays.push_back(d);
  }
  return displays;
}

// Returns the same name atom that list() uses as id, so the two can be compared. There is no value
// when no monitor is marked primary; the first one is not taken in its place.
std::optional<uint32_t> RandrDisplays::mainId() {
  if (x_ == nullptr) return std::nullopt;
  auto lock = x_->lock();
  MonitorsReply monitors = activeMonitors(*x_);
  if (!monitors) return std::nullopt;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    if (it.data->primary != 0) return it.data->name;
  }
  return std::nullopt;
}

void RandrDisplays::wake() {
  if (x_ == nullptr) return;
  auto lock = x_->lock();
  if (!x_->alive()) return;
  // Resetting the screen saver does not cover a monitor that DPMS has powered down, hence the
  // second request below.
  discard(x_->get(), xcb_force_screen_saver_checked(x_->get(), XCB_SCREEN_SAVER_RESET));
  // DPMS may be present but disabled; the error that earns is discarded too.
  if (x_->extensions().dpms) {
    discard(x_->get(), xcb_dpms_force_level_checked(x_->get(), XCB_DPMS_DPMS_MODE_ON));
  }
  // Sends the requests now instead of leaving them in xcb's output buffer.
  xcb_flush(x_->get());
}

}  // namespace raze::platform::x11
