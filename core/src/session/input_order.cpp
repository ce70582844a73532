#include "session/session.h"

namespace raze {

void InputOrder::take(uint32_t seq, std::vector<uint8_t> payload,
                      std::vector<std::vector<uint8_t>>& ready) {
  if (seq == next || (seq > next && held.size() < kMaxHeld)) {
    held[seq] = std::move(payload);
  }
  for (auto it = held.find(next); it != held.end(); it = held.find(next)) {
    ready.push_back(std::move(it->second));
    held.erase(it);
    ++next;
  }
  held.erase(held.begin(), held.lower_bound(next));
}

}  // namespace raze
