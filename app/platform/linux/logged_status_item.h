#pragma once
// The status item until the tray icon exists: each new status line goes to the log once.

#include <string>

#include "dialogs.h"

namespace raze::platform::linux_x11 {

class LoggedStatusItem final : public StatusItem {
 public:
  void show(const std::string& status, bool sharing, int64_t friends) override;

 private:
  std::string shown_;
};

}  // namespace raze::platform::linux_x11
