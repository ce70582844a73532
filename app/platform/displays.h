#pragma once
// The active displays. Safe to call from any thread: the engine asks for the host description
// on its own thread while the main thread may be listing displays too.

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"

namespace raze::platform {

struct Display {
  uint32_t id = 0;  // stable while the display stays connected
  Rect bounds;      // place in the global desktop, in points
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  double hz = 0;  // refresh rate of the current mode; 0 when unknown
};

class Displays {
 public:
  virtual ~Displays() = default;
  // In no particular order; empty when there are none or they cannot be read.
  virtual std::vector<Display> list() = 0;
  // The display the desktop calls primary, when it names one.
  virtual std::optional<uint32_t> mainId() = 0;
  // Asks the system to wake sleeping displays; returns at once.
  virtual void wake() = 0;
};

}  // namespace raze::platform
