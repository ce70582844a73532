#include "sim_shell.h"

namespace raze::platform::sim {

void SimDialogs::askPairing(const PairingQuestion& question, std::function<void(bool)> answer) {
  questions.push_back(question);
  open_.push_back(std::move(answer));
}

bool SimDialogs::answer(bool accepted) {
  if (open_.empty()) return false;
  auto first = std::move(open_.front());
  open_.erase(open_.begin());
  first(accepted);
  return true;
}

}  // namespace raze::platform::sim
