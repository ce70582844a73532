#include "media_engine.h"

namespace raze::test {

void MediaEngine::start(const std::string& hello, bool take) {
  ASSERT_NO_FATAL_FAILURE(connect(hello));
  if (take) take_connected();
}

}  // namespace raze::test
