#pragma once
// The engine with its paired headset connected, for the sound, cursor and colour tests.

#include <cstdint>
#include <string>
#include <vector>

#include "paired_engine.h"

namespace raze::test {

class MediaEngine : public PairedEngine {
 protected:
  // Connects the headset with `hello`. With `take_connected` the Connected event is drained,
  // which is what makes the library's sound state.
  void start(const std::string& hello, bool take_connected = true);

  std::vector<std::vector<uint8_t>> received(int quiet_ms = 200) {
    return PairedEngine::received(quiet_ms);
  }
};

}  // namespace raze::test
