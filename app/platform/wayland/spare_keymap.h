#pragma once
// The keymap the virtual keyboard carries: the user's layout at its usual keycodes, plus a block
// of spare keycodes past the layout's last one, each bound to a character when text needs it.
// A character the layout types goes on its own key and changes nothing; one without a key takes
// a spare one, and the keymap goes out again with that binding. A new keymap has been seen to
// cost GTK 3 its Tab and BackSpace; with only the spare keys changing they hold (the Wayland
// test presses both after a sentence typed on spare keys).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace raze::platform::wayland {

// Where a character sits in the layout: its keycode (evdev numbering) and whether Shift is held.
struct LayoutKey {
  uint32_t evdevCode = 0;
  bool shift = false;
};

class SpareKeymap {
 public:
  static constexpr int kSpareKeys = 64;

  // The layout from the XKB_DEFAULT_* variables, else xkbcommon's default; none when it cannot
  // be compiled.
  static std::optional<SpareKeymap> compile(std::string* error);
  ~SpareKeymap();
  SpareKeymap(SpareKeymap&& other) noexcept;
  SpareKeymap& operator=(SpareKeymap&& other) noexcept;
  SpareKeymap(const SpareKeymap&) = delete;
  SpareKeymap& operator=(const SpareKeymap&) = delete;

  // The key of the layout's first group that types `keysym` at level 1 or 2.
  std::optional<LayoutKey> layoutKey(uint32_t keysym) const;
  // The evdev code of spare key `index`.
  uint32_t spareCode(int index) const { return firstSpare_ - 8 + static_cast<uint32_t>(index); }
  // The keymap text with spare key `i` bound to `keysyms[i]` (0: unbound).
  std::string text(const std::vector<uint32_t>& keysyms) const;
  // The layout alone (without the spare keys), for a state that follows modifiers.
  xkb_keymap* layout() const { return keymap_; }
  // "layout us" and the variant when there is one.
  std::string description() const;
  // "qwerty", "qwertz" or "azerty", from where the layout puts Q, W, Y and Z.
  std::string kind() const;

 private:
  SpareKeymap() = default;

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::string base_;         // the layout's keymap as xkbcommon writes it
  uint32_t firstSpare_ = 0;  // xkb keycode of spare key 0
  std::string layout_, variant_;
};

// `text` with the spare keys added: their names and codes in the keycodes section (its maximum
// raised), their symbols in the symbols section. Empty when the sections are not found.
std::string withSpareKeys(const std::string& text, uint32_t firstSpare,
                          const std::vector<uint32_t>& keysyms);

}  // namespace raze::platform::wayland
