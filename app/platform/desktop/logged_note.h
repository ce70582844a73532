#pragma once
// The "who is watching" note without a display: its text goes to the log.

#include "dialogs.h"

namespace raze::platform::desktop {

class LoggedNote final : public Note {
 public:
  void show(const std::string& text) override;
  void dismiss() override;
};

}  // namespace raze::platform::desktop
