#pragma once
// The server's keyboard mapping as the spare-key typing needs it.

#include <cstdint>
#include <vector>

#include "x_connection.h"

namespace raze::platform::x11 {

// Keycodes that carry no symbol, from the highest down. The lowest is left out: tools such as
// xdotool bind their characters there.
std::vector<uint8_t> spareKeycodes(XConnection& x);

// Puts `keysym` on both shift levels of `code`, so that a held Shift changes nothing; waits for
// the server's answer (one round trip). False on an X error.
bool bindKeysym(XConnection& x, uint8_t code, uint32_t keysym);

// The first keysym of each of `codes` (0 for none); empty when the mapping cannot be read.
std::vector<uint32_t> keysymsOf(XConnection& x, const std::vector<uint8_t>& codes);

// Leaves `codes` without symbols again.
void clearKeycodes(XConnection& x, const std::vector<uint8_t>& codes);

}  // namespace raze::platform::x11
