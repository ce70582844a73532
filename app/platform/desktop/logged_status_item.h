#pragma once
// The status item without a display: each new status line goes to the log once.

#include <string>

#include "dialogs.h"

namespace raze::platform::desktop {

class LoggedStatusItem final : public StatusItem {
 public:
  void onAction(std::function<void(int)>) override {}
  void show(const TrayView& view) override;
  // Without a display the terminal is where the program is reached: nothing to tell.
  void onShown(std::function<void(bool)>) override {}

 private:
  std::string shown_;
};

}  // namespace raze::platform::desktop
