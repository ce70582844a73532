#pragma once
// A peer that falls quiet and then speaks only from a stranger's address: the engine must send
// there no more than a small multiple of what came from there, or it amplifies a forged source.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <vector>

#include "lib/address.h"

namespace raze::test {

// One kind of message aimed from the stranger's address, as a test parameter.
struct Aimed {
  const char* name;
  std::vector<uint8_t> (*message)(uint32_t n);
};
void PrintTo(const Aimed& a, std::ostream* os);

// A frame report (plaintext) for `frame`, arrived whole or not.
std::vector<uint8_t> frame_report(uint32_t frame, bool whole);

struct Reflected {
  std::size_t sent = 0;
  std::size_t received = 0;
};

// While `stream` runs on a thread of its own (until `done`), the peer is quiet for 1.2 s, then
// sends ten `seal(aimed.message(n))` 100 ms apart from 127.0.0.9 to `engine`; counts the bytes
// that reach 127.0.0.9 until a second after the last, and prints both figures.
Reflected aim_from_stranger(
    const Aimed& aimed, const Address& engine,
    const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& seal,
    const std::function<void(const std::atomic<bool>& done)>& stream);

}  // namespace raze::test
