#include "virtual_input_sink.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>

#include "evdev_button.h"
#include "gtk_double_click.h"
#include "log_line.h"
#include "virtual-keyboard-client.h"
#include "virtual-pointer-client.h"

namespace raze::platform::wayland {
namespace {

using desktop::logLine;

// Clients read a spare key's binding in order with its press (the new keymap comes first on the
// same connection), so a binding may change right after a press.
constexpr double kSpareSettle = 0;
// One wheel notch, in the units of wl_pointer.axis (what a mouse wheel sends).
constexpr double kAxisPerNotch = 15;

uint32_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000);
}

}  // namespace

std::unique_ptr<VirtualInputSink> VirtualInputSink::open(WaylandConnection& connection,
                                                         std::string* error) {
  if (connection.pointerManager() == nullptr && connection.keyboardManager() == nullptr) {
    *error =
        "this compositor offers no virtual pointer or keyboard (only wlroots compositors do): "
        "input from the headset needs the X11 session for now";
    return nullptr;
  }
  std::unique_ptr<VirtualInputSink> sink(new VirtualInputSink(connection));
  if (connection.pointerManager() != nullptr) {
    sink->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
        connection.pointerManager(), connection.seat());
  } else {
    logLine("wayland: no virtual pointer: the headset cannot move the pointer");
  }
  if (connection.keyboardManager() != nullptr && connection.seat() != nullptr) {
    std::string keymapError;
    sink->keymap_ = SpareKeymap::compile(&keymapError);
    if (sink->keymap_) {
      sink->state_ = xkb_state_new(sink->keymap_->layout());
      sink->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
          connection.keyboardManager(), connection.seat());
      std::vector<uint8_t> slots(SpareKeymap::kSpareKeys);
      for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(i);
      sink->spare_.emplace(slots, kSpareSettle);
      sink->bound_.assign(slots.size(), 0);
      sink->upload();
    } else {
      logLine("wayland: no virtual keyboard: " + keymapError);
    }
  } else {
    logLine("wayland: no virtual keyboard: the headset cannot type");
  }
  connection.flush();
  return sink;
}

VirtualInputSink::~VirtualInputSink() {
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (state_ != nullptr) xkb_state_unref(state_);
  connection_.flush();
}

void VirtualInputSink::upload() {
  const std::string text = keymap_->text(bound_);
  // The compositor maps the keymap from a file; the request carries a copy of the descriptor.
  const int fd = memfd_create("raze-keymap", MFD_CLOEXEC);
  if (fd < 0) return;
  const size_t size = text.size() + 1;
  if (write(fd, text.c_str(), size) == static_cast<ssize_t>(size)) {
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(size));
  }
  close(fd);
}

void VirtualInputSink::press(uint32_t evdevCode, bool down) {
  zwp_virtual_keyboard_v1_key(
      keyboard_, nowMs(), evdevCode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  const auto changed =
      xkb_state_update_key(state_, evdevCode + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  if ((changed & (XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED |
                  XKB_STATE_LAYOUT_EFFECTIVE)) != 0) {
    zwp_virtual_keyboard_v1_modifiers(
        keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  }
}

void VirtualInputSink::key(uint16_t evdevCode, bool down) {
  if (keyboard_ == nullptr || evdevCode == 0) return;
  press(evdevCode, down);
  connection_.flush();
}

void VirtualInputSink::moveTo(Point global, int) {
  if (pointer_ == nullptr) return;
  const LayoutExtent extent = layoutExtent(connection_.outputs());
  if (extent.width <= 0 || extent.height <= 0) return;
  const double x = std::clamp(global.x - extent.x, 0.0, extent.width - 1.0);
  const double y = std::clamp(global.y - extent.y, 0.0, extent.height - 1.0);
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), static_cast<uint32_t>(std::lround(x)),
                                          static_cast<uint32_t>(std::lround(y)),
                                          static_cast<uint32_t>(extent.width),
                                          static_cast<uint32_t>(extent.height));
  zwlr_virtual_pointer_v1_frame(pointer_);
  connection_.flush();
  at_ = Point{extent.x + std::round(x), extent.y + std::round(y)};
}

void VirtualInputSink::button(int headsetButton, bool down, int) {
  const auto b = evdevButton(headsetButton);
  if (pointer_ == nullptr || !b) return;
  zwlr_virtual_pointer_v1_button(
      pointer_, nowMs(), *b,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  connection_.flush();
}

void VirtualInputSink::wheelLines(int vertical, int horizontal) {
  if (pointer_ == nullptr) return;
  const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
  if (v == 0 && h == 0) return;
  const uint32_t time = nowMs();
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  // Wayland's vertical axis grows downwards; the headset's up is positive.
  if (v != 0) {
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_double(-v * kAxisPerNotch), -v);
  }
  if (h != 0) {
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, time, WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                          wl_fixed_from_double(h * kAxisPerNotch), h);
  }
  zwlr_virtual_pointer_v1_frame(pointer_);
  connection_.flush();
}

void VirtualInputSink::text(char32_t character) {
  if (keyboard_ == nullptr) return;
  if (const auto control = keys::controlKey(character)) {
    press(*control, true);
    press(*control, false);
    connection_.flush();
    return;
  }
  const auto keysym = keys::keysymFor(character);
  if (!keysym) return;
  if (const auto onLayout = keymap_->layoutKey(*keysym)) {
    if (onLayout->shift) press(KEY_LEFTSHIFT, true);
    press(onLayout->evdevCode, true);
    press(onLayout->evdevCode, false);
    if (onLayout->shift) press(KEY_LEFTSHIFT, false);
    connection_.flush();
    return;
  }
  const auto use = spare_->take(*keysym, nowMs() / 1000.0);
  if (!use) return;
  if (use->bind) {
    bound_[use->code] = *keysym;
    upload();
  }
  const uint32_t code = keymap_->spareCode(use->code);
  press(code, true);
  press(code, false);
  connection_.flush();
}

// The spare bindings stay: taking them away would mean another keymap for every client.
void VirtualInputSink::releaseSynthetic() {}

std::optional<Point> VirtualInputSink::pointer() { return at_; }

DoubleClick VirtualInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

std::string VirtualInputSink::keyboardKind() { return keymap_ ? keymap_->kind() : "qwerty"; }

std::string VirtualInputSink::keyboardDescription() {
  return keymap_ ? keymap_->description() : "?";
}

}  // namespace raze::platform::wayland
