#include "entries.h"
#include "proto/wire.h"

namespace raze::fuzz {

bool input_event(Input in) {
  std::size_t pos = 0;
  // Every event takes at least 3 bytes, so this bound is never the one that stops the loop.
  for (std::size_t n = 0; n <= in.size(); ++n) {
    const std::size_t before = pos;
    const auto e = InputEvent::read(in, pos);
    if (!e) return true;
    if (pos <= before || pos > in.size())
      fail("InputEvent::read did not advance within the message");
    const auto kind = static_cast<unsigned>(e->kind);
    if (kind < 1 || kind > 7 || in[before] != kind)
      fail("InputEvent kind differs from its type byte");
  }
  fail("InputEvent::read yielded more events than bytes");
}

}  // namespace raze::fuzz
