#pragma once
// Input on wlroots compositors through their virtual pointer and virtual keyboard. The pointer
// moves in absolute layout coordinates against the extent of the whole layout (the compositor
// maps that extent across every output). Keys are the headset's evdev codes as they are; text
// goes through SpareKeymap: a character of the layout on its own key, any other on a spare key
// bound to it. The keyboard exists from the start: a headless compositor has no keyboard else,
// and no window would have keyboard focus.

#include <memory>
#include <optional>
#include <vector>

#include "input_sink.h"
#include "spare_keymap.h"
#include "spare_keys.h"
#include "wayland_connection.h"
#include "x_input_codes.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_state;

namespace raze::platform::wayland {

class VirtualInputSink final : public InputSink {
 public:
  // Null with `error` set when the compositor offers neither device.
  static std::unique_ptr<VirtualInputSink> open(WaylandConnection& connection, std::string* error);
  ~VirtualInputSink() override;
  VirtualInputSink(const VirtualInputSink&) = delete;
  VirtualInputSink& operator=(const VirtualInputSink&) = delete;

  bool allowed() override { return connection_.alive(); }
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override;
  std::optional<Point> pointer() override;
  DoubleClick doubleClick() override;
  std::string keyboardKind() override;
  std::string keyboardDescription() override;

 private:
  explicit VirtualInputSink(WaylandConnection& connection) : connection_(connection) {}
  void press(uint32_t evdevCode, bool down);
  void upload();

  WaylandConnection& connection_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::optional<SpareKeymap> keymap_;
  // Follows the keys pressed, so that the compositor hears the modifiers they make: it does not
  // work them out itself for a virtual keyboard.
  xkb_state* state_ = nullptr;
  // Spare key i carries bound_[i]; SpareKeys picks the slot (its codes are the indices).
  std::optional<keys::SpareKeys> spare_;
  std::vector<uint32_t> bound_;
  std::optional<Point> at_;
  keys::WheelNotches vertical_, horizontal_;
};

}  // namespace raze::platform::wayland
