/*
 * Keeps the callbacks the application passes in, so that a test can answer later as the user
 * would. Pairing questions and other questions wait in separate queues, while onboarding has a
 * single callback that can be used repeatedly. The desktop setup instead answers within the
 * application's own call, from fields the test set beforehand.
 */
#include "sim_shell.h"

#include <charconv>

namespace raze::platform::sim {
namespace {

// Pops the oldest callback and calls it; false when there is none.
bool callOldest(std::vector<std::function<void(bool)>>& open, bool accepted) {
  if (open.empty()) return false;
  // Taken out of the list before the call, because the callback may ask again and the push_back
  // would then change the vector under it.
  auto first = std::move(open.front());
  open.erase(open.begin());
  first(accepted);
  return true;
}

// An entry is compared before its submenu, and its submenu before the next sibling. The result
// points into `menu`.
const MenuEntry* find(const std::vector<MenuEntry>& menu, const std::string& title) {
  for (const auto& e : menu) {
    if (e.title == title) return &e;
    if (const auto* inner = find(e.submenu, title)) return inner;
  }
  return nullptr;
}

}  // namespace

void SimDialogs::askPairing(const PairingQuestion& question, std::function<void(bool)> answer) {
  questions.push_back(question);
  open_.push_back(std::move(answer));
}

void SimDialogs::ask(const Question& question, std::function<void(bool)> answer) {
  asked.push_back(question);
  openQuestions_.push_back(std::move(answer));
}

void SimDialogs::showOnboarding(const OnboardingView& view, std::function<void(int)> choose) {
  onboarding = view;
  onboardingShown = true;
  ++onboardingShows;
  choose_ = std::move(choose);
}

void SimDialogs::updateOnboarding(const OnboardingView& view) {
  // Dropped before the first show, but still stored after closeOnboarding, which clears only
  // onboardingShown.
  if (onboarding) onboarding = view;
}

bool SimDialogs::answer(bool accepted) { return callOldest(open_, accepted); }

bool SimDialogs::answerQuestion(bool accepted) { return callOldest(openQuestions_, accepted); }

bool SimDialogs::chooseOnboarding(int choice) {
  if (!choose_) return false;
  choose_(choice);
  return true;
}

void SimStatusItem::show(const TrayView& shown) {
  view = shown;
  ++shows;
  status = view.title;
  sharing = view.sharingGlyph;
  friends = 0;
  // from_chars does not skip spaces: for "  3" parsing starts at index 2 and gives 3. A blank or
  // non-numeric label leaves 0.
  const auto digits = view.label.find_first_not_of(' ');
  if (digits != std::string::npos) {
    std::from_chars(view.label.data() + digits, view.label.data() + view.label.size(), friends);
  }
}

bool SimStatusItem::choose(const std::string& title) {
  const auto* entry = find(view.menu, title);
  if (!entry || entry->action == 0 || !act_) return false;
  act_(entry->action);
  return true;
}

bool SimDesktopSetup::setAccessibilityBus(bool on) {
  // Recorded before the check, so refused attempts are listed too.
  busChanges.push_back(on);
  if (!busSwitchable) return false;
  desktop.accessibilityBus = on;
  return true;
}

void SimDesktopSetup::askScreenConsent(std::function<void(std::optional<std::string>)> done) {
  ++consentAsks;
  // Set before done runs, so the callback already finds the new state through access().
  desktop.screenConsent = consentError ? ScreenConsent::refused : ScreenConsent::notNeeded;
  done(consentError);
}

std::optional<std::string> SimDesktopSetup::setOpenAtLogin(bool on) {
  if (loginError) return loginError;
  loginOn = on;
  return std::nullopt;
}

}  // namespace raze::platform::sim
