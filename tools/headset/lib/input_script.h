#pragma once
// Input for the host in a small line language, one command per line (or separated by ';' on
// the command line), each line becoming one numbered input message:
//   text Hello there      one text event per character
//   key CODE [down|up]    a key; without a state, pressed then released
//   move DX DY            relative pointer
//   point X Y [STREAM]    absolute pointer, 0-65535 across the screen
//   button N [down|up]    a button; without a state, a click
//   wheel V [H]           wheel steps, vertical then horizontal
//   option N VALUE        a headset option
//   wait MS               later lines go out this much later
// '#' starts a comment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "lib/result.h"

namespace raze::sim {

struct InputStep {
  Micros at = 0;                // after the session starts
  std::vector<uint8_t> events;  // input events back to back
};

// The steps of a script; the error names the line that could not be read.
Result<std::vector<InputStep>> parse_input(std::string_view script);
// The same with ';' also ending a command.
Result<std::vector<InputStep>> parse_input_line(std::string_view commands);

}  // namespace raze::sim
