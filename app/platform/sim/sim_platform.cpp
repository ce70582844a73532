/*
 * Holds the longer methods of the session, displays, defaults and output diverter: each answers
 * from fields the test set and notes the calls that matter. The displays alone are locked, so
 * their list and main id change together.
 */
#include "sim_platform.h"

namespace raze::platform::sim {
namespace {

// Counts itself in for as long as it lives. It refers to the session's own counter, so the session
// must outlive every hold.
class SimHold final : public AwakeHold {
 public:
  explicit SimHold(int& holds) : holds_(holds) { ++holds_; }
  ~SimHold() override { --holds_; }
  SimHold(const SimHold&) = delete;
  SimHold& operator=(const SimHold&) = delete;

 private:
  int& holds_;
};

}  // namespace

std::unique_ptr<AwakeHold> SimDesktopSession::keepAwake(const std::string& reason) {
  // Reasons pile up and stay after the hold is gone; awakeHolds tells what is held now.
  awakeReasons.push_back(reason);
  return std::make_unique<SimHold>(awakeHolds);
}

std::vector<Display> SimDisplays::list() {
  std::lock_guard lock(mutex_);
  return displays_;
}

std::optional<uint32_t> SimDisplays::mainId() {
  std::lock_guard lock(mutex_);
  return main_;
}

void SimDisplays::wake() { ++wakes_; }

void SimDisplays::set(std::vector<Display> displays, std::optional<uint32_t> main) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
  main_ = main;
}

std::optional<std::string> SimDefaults::get(const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool SimDefaults::set(const std::string& key, const std::string& value) {
  values[key] = value;
  return true;
}

std::optional<std::string> SimOutputDiverter::divert(std::string* why) {
  calls.push_back("divert");
  // The call is already recorded, so refused attempts show in `calls` too.
  if (!divertable) {
    if (why) *why = "no sound server";
    return std::nullopt;
  }
  return output;
}

bool SimOutputDiverter::undivert(const std::string& to) {
  calls.push_back("undivert " + to);
  return true;
}

}  // namespace raze::platform::sim
