/*
 * Hands out spare keycodes for keysyms, reusing a binding where there is one and otherwise
 * replacing the one pressed longest ago. The caller supplies the clock, in the same seconds as
 * settle_, and does the actual binding and pressing.
 */
#include "spare_keys.h"

#include <algorithm>

namespace raze::platform::keys {

SpareKeys::SpareKeys(std::vector<uint8_t> codes, double settle) : settle_(settle) {
  for (uint8_t code : codes) slots_.push_back({code, 0, std::nullopt});
}

// The keysym must not be 0, which marks an unbound slot. With a settle time of 0.05 and the oldest
// press at 1.0, a new keysym gets nothing at 1.02 and that code at 1.05.
std::optional<SpareKeys::Use> SpareKeys::take(uint32_t keysym, double now) {
  for (auto& s : slots_) {
    if (s.keysym == keysym) {
      s.pressedAt = now;
      return Use{s.code, false};
    }
  }
  const size_t i = oldest();
  if (i == slots_.size()) return std::nullopt;
  Slot& s = slots_[i];
  if (s.pressedAt && now - *s.pressedAt < settle_) return std::nullopt;
  s.keysym = keysym;
  s.pressedAt = now;
  return Use{s.code, true};
}

// Gives 0 when a slot was never pressed, and also when there are no slots.
double SpareKeys::readyAt() const {
  const size_t i = oldest();
  return i < slots_.size() && slots_[i].pressedAt ? *slots_[i].pressedAt + settle_ : 0;
}

// The press time stays, so the code still waits out its settle time.
void SpareKeys::unbind(uint8_t code) {
  for (auto& s : slots_) {
    if (s.code == code) s.keysym = 0;
  }
}

bool SpareKeys::owns(uint8_t code) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [code](const Slot& s) { return s.code == code; });
}

std::vector<uint8_t> SpareKeys::bound() const {
  std::vector<uint8_t> codes;
  for (const auto& s : slots_) {
    if (s.keysym != 0) codes.push_back(s.code);
  }
  return codes;
}

std::vector<uint32_t> SpareKeys::boundKeysyms() const {
  std::vector<uint32_t> keysyms;
  for (const auto& s : slots_) {
    if (s.keysym != 0) keysyms.push_back(s.keysym);
  }
  return keysyms;
}

std::optional<double> SpareKeys::lastPress() const {
  std::optional<double> last;
  for (const auto& s : slots_) {
    if (s.pressedAt && (!last || *s.pressedAt > *last)) last = s.pressedAt;
  }
  return last;
}

// The slot used longest ago; one never pressed comes first. Slots' size when there are none.
size_t SpareKeys::oldest() const {
  size_t best = slots_.size();
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].pressedAt) return i;
    // The first test keeps best from being used as an index before it is set.
    if (best == slots_.size() || *slots_[i].pressedAt < *slots_[best].pressedAt) best = i;
  }
  return best;
}

}  // namespace raze::platform::keys
