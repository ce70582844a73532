#pragma once
// The simulated dialogs, note and status item: what the user would have seen and answered.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

class SimDialogs final : public Dialogs {
 public:
  void notice(const std::string& text) override { notices.push_back(text); }
  void askPairing(const PairingQuestion& question, std::function<void(bool)> answer) override;
  // Answers the oldest open question; false when none is open.
  bool answer(bool accepted);

  std::vector<std::string> notices;
  std::vector<PairingQuestion> questions;  // every question asked

 private:
  std::vector<std::function<void(bool)>> open_;
};

class SimNote final : public Note {
 public:
  void show(const std::string& text) override { shown.push_back(text); }
  void dismiss() override { ++dismissed; }
  std::vector<std::string> shown;
  int dismissed = 0;
};

class SimStatusItem final : public StatusItem {
 public:
  void show(const std::string& text, bool isSharing, int64_t friendCount) override {
    status = text;
    sharing = isSharing;
    friends = friendCount;
  }
  std::string status;
  bool sharing = false;
  int64_t friends = 0;
};

}  // namespace raze::platform::sim
