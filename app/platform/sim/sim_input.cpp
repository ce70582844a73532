#include "sim_input.h"

namespace raze::platform::sim {

void SimInputSink::key(uint16_t code, bool down) {
  calls.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
}

void SimInputSink::moveTo(Point global) {
  calls.push_back("move " + std::to_string(static_cast<long>(global.x)) + "," +
                  std::to_string(static_cast<long>(global.y)));
}

void SimInputSink::button(int headsetButton, bool down, int) {
  calls.push_back("button " + std::to_string(headsetButton) + (down ? " down" : " up"));
}

void SimInputSink::wheelLines(int vertical, int horizontal) {
  calls.push_back("wheel " + std::to_string(vertical) + "," + std::to_string(horizontal));
}

void SimInputSink::text(char32_t character) {
  calls.push_back("text " + std::to_string(static_cast<uint32_t>(character)));
}

}  // namespace raze::platform::sim
