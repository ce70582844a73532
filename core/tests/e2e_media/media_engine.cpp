#include "media_engine.h"

#include <algorithm>
#include <cstring>

namespace raze::test {
namespace {

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const char text[] = "w=1920;h=1080;screens=1";
  const auto n = std::min<intptr_t>(cap, static_cast<intptr_t>(sizeof text - 1));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

}  // namespace

void MediaEngine::start(const std::string& hello, bool take) {
  ASSERT_NO_FATAL_FAILURE(start_engine("e2e-media", describe));
  ASSERT_NO_FATAL_FAILURE(connect(hello));
  if (take) take_connected();
}

}  // namespace raze::test
