#pragma once
// Characters that no key types go through spare keycodes (keys without symbols): the
// character's keysym is bound to one, which is then pressed. Clients translate a keycode when
// they read the event, with the mapping of that moment, so a code is rebound only once its last
// press is `settle` seconds old; a binding still in place is simply pressed again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace raze::platform::keys {

class SpareKeys {
 public:
  SpareKeys(std::vector<uint8_t> codes, double settle);

  struct Use {
    uint8_t code = 0;
    bool bind = false;  // bind the keysym to the code before pressing it
  };
  // The code to press for `keysym` at `now`, the one used longest ago when none carries it yet;
  // none while every code was pressed too recently to be rebound (until readyAt()).
  std::optional<Use> take(uint32_t keysym, double now);
  // When take() can next rebind a code.
  double readyAt() const;
  // A bind that failed leaves the code without a binding.
  void unbind(uint8_t code);

  bool owns(uint8_t code) const;
  bool empty() const { return slots_.empty(); }
  // The codes that carry a binding now, their keysyms in the same order, and when the last
  // press of any of them was.
  std::vector<uint8_t> bound() const;
  std::vector<uint32_t> boundKeysyms() const;
  std::optional<double> lastPress() const;

 private:
  struct Slot {
    uint8_t code = 0;
    uint32_t keysym = 0;  // 0: nothing bound
    std::optional<double> pressedAt;
  };
  size_t oldest() const;

  std::vector<Slot> slots_;
  double settle_;
};

}  // namespace raze::platform::keys
