#pragma once
// What the program asks or tells the user in a window of its own: questions, the notice, the
// onboarding window, the "who is watching" note and the status item with its menu.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace raze::platform {

struct PairingQuestion {
  std::string message;  // the question
  std::string name;     // the headset's name as it says, shown alone on one line
  std::string details;  // the code and what to compare
  std::string no;       // the default answer
  std::string yes;
};

// A yes/no question whose refusing button comes first and is the default (Return).
struct Question {
  std::string message;
  std::string details;
  std::string refuse;
  std::string accept;
};

// One entry of the status item's menu.
struct MenuEntry {
  enum class Kind { Item, Check, Separator, Submenu };
  enum class Icon { None, Friends, Warning };
  Kind kind = Kind::Item;
  std::string title;
  bool enabled = true;
  bool checked = false;  // for Kind::Check
  Icon icon = Icon::None;
  int action = 0;  // handed back when chosen; 0: none
  std::vector<MenuEntry> submenu;
  bool operator==(const MenuEntry&) const = default;
};

// One step of the onboarding window: what is needed and whether the desktop gives it.
struct OnboardingStep {
  enum class Icon { Screen, Input, Network };
  Icon icon = Icon::Screen;
  std::string title;
  std::string detail;
  bool granted = false;
  bool operator==(const OnboardingStep&) const = default;
};

// Everything the onboarding window shows, in the user's language.
struct OnboardingView {
  std::string title;
  std::string subtitle;
  std::vector<OnboardingStep> steps;
  std::string allowed;  // the label of a granted step
  std::string allow;    // the button of a missing one
  std::string footer;
  std::string done;  // the closing button
  // One line with a switch, shown when not empty: the first start turned opening at login on.
  std::string login;
  bool loginOn = false;
  // The menu's actions, shown when the desktop shows no tray icon: buttons for items, a
  // button with a pop-up menu for a submenu.
  std::vector<MenuEntry> actions;
  bool operator==(const OnboardingView&) const = default;
};

class Dialogs {
 public:
  // The onboarding window's closing button, handed to `choose` instead of a step's index.
  static constexpr int kOnboardingDone = -1;
  // The switch of the login line.
  static constexpr int kOnboardingLogin = -2;
  // An entry of `actions` was chosen: handed kOnboardingAction plus the entry's action.
  static constexpr int kOnboardingAction = 1 << 20;

  virtual ~Dialogs() = default;
  // Shows a text with one button and returns once the user dismissed it.
  virtual void notice(const std::string& text) = 0;
  // Asks the user and calls `answer` once, on the main thread; a dismissed question is a no.
  // Engine events keep being handled while the question is open.
  virtual void askPairing(const PairingQuestion& question,
                          std::function<void(bool accepted)> answer) = 0;
  // Like askPairing: `answer` once, on the main thread; dismissing it refuses.
  virtual void ask(const Question& question, std::function<void(bool accepted)> answer) = 0;
  // Shows the onboarding window (made on first use, then reused) and brings it to the front.
  // `choose` gets a step's index when its button is used, or kOnboardingDone.
  virtual void showOnboarding(const OnboardingView& view, std::function<void(int)> choose) = 0;
  // Redraws the window with new contents when it exists; never brings it up.
  virtual void updateOnboarding(const OnboardingView& view) = 0;
  // Hides the window; showOnboarding brings it back.
  virtual void closeOnboarding() = 0;
};

// The small panel that tells who is watching the screen; it goes by itself after a while.
class Note {
 public:
  virtual ~Note() = default;
  virtual void show(const std::string& text) = 0;
  virtual void dismiss() = 0;
};

// What the status item shows: its glyph, the text beside it, its title and its menu.
struct TrayView {
  bool sharingGlyph = false;
  std::string label;  // beside the glyph: the number of friends watching, or empty
  std::string title;  // the status line
  std::vector<MenuEntry> menu;
  bool operator==(const TrayView&) const = default;
};

// The status item in the panel. The menu cannot be rebuilt as it opens (panels show a copy),
// so the application shows a new view whenever something in it changes.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // Called on the main thread with the chosen entry's action, after the menu closed.
  virtual void onAction(std::function<void(int action)> act) = 0;
  virtual void show(const TrayView& view) = 0;
  // Called on the main thread once it is known whether a panel shows the item, and again
  // whenever that changes: false when the desktop has no tray host (then nothing shows it).
  virtual void onShown(std::function<void(bool shown)> shown) = 0;
};

}  // namespace raze::platform
