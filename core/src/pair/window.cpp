#include "pair/window.h"

namespace raze {

bool pairing_open(std::optional<Micros> deadline, bool none_paired, Micros started, Micros now) {
  if (deadline && now < *deadline) return true;
  const Micros since_start = now > started ? now - started : 0;
  return none_paired && since_start < kFirstRunWindow;
}

}  // namespace raze
