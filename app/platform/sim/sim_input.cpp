#include "sim_input.h"

namespace raze::platform::sim {

void SimInputSink::key(uint16_t code, bool down) {
  calls.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
  if (forward) forward->key(code, down);
}

void SimInputSink::moveTo(Point global, int dragButton) {
  at = global;
  calls.push_back("move " + std::to_string(static_cast<long>(global.x)) + "," +
                  std::to_string(static_cast<long>(global.y)) +
                  (dragButton != 0 ? " drag " + std::to_string(dragButton) : ""));
  if (forward) forward->moveTo(global, dragButton);
}

void SimInputSink::button(int headsetButton, bool down, int clickCount) {
  calls.push_back("button " + std::to_string(headsetButton) + (down ? " down" : " up"));
  clicks.push_back(clickCount);
  if (forward) forward->button(headsetButton, down, clickCount);
}

void SimInputSink::wheelLines(int vertical, int horizontal) {
  calls.push_back("wheel " + std::to_string(vertical) + "," + std::to_string(horizontal));
  if (forward) forward->wheelLines(vertical, horizontal);
}

void SimInputSink::text(char32_t character) {
  calls.push_back("text " + std::to_string(static_cast<uint32_t>(character)));
  if (forward) forward->text(character);
}

void SimInputSink::releaseSynthetic() {
  calls.push_back("release");
  if (forward) forward->releaseSynthetic();
}

}  // namespace raze::platform::sim
