#pragma once
// The accessibility bus, turned on for a session so that text focus can be read, and put back
// off afterwards. The change is written down before it is made, so a run cut short by a crash
// is undone at the next start.

#include <filesystem>

#include "desktop_setup.h"

namespace raze::app {

class AccessibilitySwitch {
 public:
  AccessibilitySwitch(platform::DesktopSetup& setup, std::filesystem::path dataDir)
      : setup_(setup), marker_(std::move(dataDir) / "accessibility-bus.txt") {}

  // True when the bus is on afterwards.
  bool turnOn();
  // Puts the bus back off when this run turned it on.
  void restore();
  // At start: puts it back off when an earlier run left it on.
  void recover();

 private:
  platform::DesktopSetup& setup_;
  std::filesystem::path marker_;
  // The marker alone does not say it was this run: a copy that was refused at start shares
  // the folder with the running one, whose marker it must leave alone.
  bool turnedOn_ = false;
};

}  // namespace raze::app
