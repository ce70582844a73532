#pragma once
// The host description a headset receives in the handshake reply: the clip's own picture
// size and codec, and the rates the headset asked for within their limits.

#include <cstdint>
#include <string>

#include "clip.h"

struct Description {
  const Clip* clip = nullptr;  // none: nothing to show
  uint32_t fps = 60;
};

std::string describe(const Description& d, const std::string& hello);
