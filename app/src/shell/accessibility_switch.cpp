#include "shell/accessibility_switch.h"

#include <fstream>
#include <system_error>

#include "log/log.h"

namespace raze::app {

bool AccessibilitySwitch::turnOn() {
  if (setup_.access().accessibilityBus) return true;
  {
    std::ofstream out(marker_, std::ios::trunc);
    out << "1";
    // Without the marker a crash would leave the user's setting changed for good.
    if (!out.flush()) {
      logLine("accessibility bus: cannot write " + marker_.string() + ", left off");
      return false;
    }
  }
  if (!setup_.setAccessibilityBus(true)) {
    std::error_code ignored;
    std::filesystem::remove(marker_, ignored);
    logLine("accessibility bus: cannot turn it on");
    return false;
  }
  turnedOn_ = true;
  logLine("accessibility bus: on for this session");
  return true;
}

void AccessibilitySwitch::restore() {
  if (!turnedOn_) return;
  turnedOn_ = false;
  std::error_code ec;
  if (!std::filesystem::exists(marker_, ec)) return;
  if (setup_.setAccessibilityBus(false)) logLine("accessibility bus: back off");
  std::filesystem::remove(marker_, ec);
}

void AccessibilitySwitch::recover() {
  std::error_code ec;
  if (!std::filesystem::exists(marker_, ec)) return;
  if (setup_.setAccessibilityBus(false))
    logLine("accessibility bus: back off, left on by a session");
  std::filesystem::remove(marker_, ec);
}

}  // namespace raze::app
