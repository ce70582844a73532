// The libFuzzer entry point of one target; RAZE_FUZZ_ENTRY names its function in entries.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (!raze::fuzz::RAZE_FUZZ_ENTRY({data, size})) {
    std::fprintf(stderr, "fuzz harness could not set up\n");
    std::abort();
  }
  return 0;
}
