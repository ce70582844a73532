#pragma once
// Input lands through XTest. For now only the permission is real: injection itself is not
// built yet, so the events are dropped.

#include "backend_parts.h"
#include "input_sink.h"
#include "x_connection.h"

namespace raze::platform::linux_x11 {

class XTestInputSink final : public InputSink {
 public:
  explicit XTestInputSink(bool xtestPresent) : xtestPresent_(xtestPresent) {}

  bool allowed() override { return xtestPresent_; }
  void key(uint16_t, bool) override {}
  void moveTo(Point) override {}
  void button(int, bool, int) override {}
  void wheelLines(int, int) override {}
  void text(char32_t) override {}
  void releaseSynthetic() override {}
  std::string keyboardKind() override { return "qwerty"; }

 private:
  bool xtestPresent_;
};

inline std::unique_ptr<InputSink> makeInputSink(XConnection* x, MainLoop&) {
  return std::make_unique<XTestInputSink>(x && x->extensions().xtest);
}

}  // namespace raze::platform::linux_x11
