#include "kwin_input_sink.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "fake-input-client.h"
#include "gtk_double_click.h"
#include "log_line.h"

namespace raze::platform::kde {
namespace {

using desktop::logLine;

// One wheel notch, in the units of wl_pointer.axis (what a mouse wheel sends).
constexpr double kAxisPerNotch = 15;

std::optional<uint32_t> evdevButton(int headsetButton) {
  switch (headsetButton) {
    case 1:
      return BTN_LEFT;
    case 2:
      return BTN_RIGHT;
    case 3:
      return BTN_MIDDLE;
    case 4:
      return BTN_SIDE;
    case 5:
      return BTN_EXTRA;
    default:
      return std::nullopt;
  }
}

}  // namespace

KwinInputSink::KwinInputSink(wayland::WaylandConnection* connection, KwinGlobals& globals)
    : connection_(connection), globals_(globals) {
  std::string error;
  layout_ = wayland::SpareKeymap::compile(&error);
  if (layout_) {
    kind_ = layout_->kind();
    description_ = layout_->description();
  } else {
    logLine("kde: no keyboard layout (" + error + "): only keys are typed");
  }
}

bool KwinInputSink::allowed() {
  return connection_ != nullptr && connection_->alive() && globals_.fakeInput() != nullptr;
}

void KwinInputSink::press(uint32_t evdevCode, bool down) {
  org_kde_kwin_fake_input_keyboard_key(
      globals_.fakeInput(), evdevCode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KwinInputSink::key(uint16_t evdevCode, bool down) {
  if (!allowed() || evdevCode == 0) return;
  press(evdevCode, down);
  connection_->flush();
}

void KwinInputSink::moveTo(Point global, int) {
  if (!allowed()) return;
  org_kde_kwin_fake_input_pointer_motion_absolute(
      globals_.fakeInput(), wl_fixed_from_double(global.x), wl_fixed_from_double(global.y));
  connection_->flush();
  at_ = global;
}

void KwinInputSink::button(int headsetButton, bool down, int) {
  const auto b = evdevButton(headsetButton);
  if (!allowed() || !b) return;
  org_kde_kwin_fake_input_button(
      globals_.fakeInput(), *b,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  connection_->flush();
}

void KwinInputSink::wheelLines(int vertical, int horizontal) {
  if (!allowed()) return;
  const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
  // Wayland's vertical axis grows downwards; the headset's up is positive.
  if (v != 0) {
    org_kde_kwin_fake_input_axis(globals_.fakeInput(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                 wl_fixed_from_double(-v * kAxisPerNotch));
  }
  if (h != 0) {
    org_kde_kwin_fake_input_axis(globals_.fakeInput(), WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                 wl_fixed_from_double(h * kAxisPerNotch));
  }
  connection_->flush();
}

void KwinInputSink::text(char32_t character) {
  if (!allowed()) return;
  if (const auto control = keys::controlKey(character)) {
    press(*control, true);
    press(*control, false);
    connection_->flush();
    return;
  }
  const auto keysym = keys::keysymFor(character);
  const auto onLayout = keysym && layout_ ? layout_->layoutKey(*keysym) : std::nullopt;
  if (!onLayout) {
    if (!toldOutside_) {
      toldOutside_ = true;
      logLine(
          "kde: a character outside the keyboard layout is not typed (KWin's fake input "
          "takes keys only)");
    }
    return;
  }
  if (onLayout->shift) press(KEY_LEFTSHIFT, true);
  press(onLayout->evdevCode, true);
  press(onLayout->evdevCode, false);
  if (onLayout->shift) press(KEY_LEFTSHIFT, false);
  connection_->flush();
}

DoubleClick KwinInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

}  // namespace raze::platform::kde
