#pragma once
// The simulated dialogs, note, status item and desktop setup: what the user would have seen
// and answered, and what the desktop would have allowed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

class SimDialogs final : public Dialogs {
 public:
  void notice(const std::string& text) override { notices.push_back(text); }
  void askPairing(const PairingQuestion& question, std::function<void(bool)> answer) override;
  void ask(const Question& question, std::function<void(bool)> answer) override;
  void showOnboarding(const OnboardingView& view, std::function<void(int)> choose) override;
  void updateOnboarding(const OnboardingView& view) override;
  void closeOnboarding() override { onboardingShown = false; }

  // Answers the oldest open pairing question; false when none is open.
  bool answer(bool accepted);
  // Answers the oldest open other question; false when none is open.
  bool answerQuestion(bool accepted);
  // Uses a button of the onboarding window; false when it was never shown.
  bool chooseOnboarding(int choice);

  std::vector<std::string> notices;
  std::vector<PairingQuestion> questions;    // every pairing question asked
  std::vector<Question> asked;               // every other question
  std::optional<OnboardingView> onboarding;  // what the window shows, once made
  bool onboardingShown = false;
  int onboardingShows = 0;

 private:
  std::vector<std::function<void(bool)>> open_;
  std::vector<std::function<void(bool)>> openQuestions_;
  std::function<void(int)> choose_;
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
  void onAction(std::function<void(int)> act) override { act_ = std::move(act); }
  void show(const TrayView& shown) override;
  void onShown(std::function<void(bool)> shown) override { shown_ = std::move(shown); }
  // What the panel would report: whether it shows the item.
  void panelShows(bool visible) {
    if (shown_) shown_(visible);
  }
  // Chooses the first menu entry (submenus included) titled `title`; false when there is none
  // or it does nothing.
  bool choose(const std::string& title);

  TrayView view;
  // Read from the view: the status line, the sharing glyph and the friends count beside it.
  std::string status;
  bool sharing = false;
  int64_t friends = 0;
  int shows = 0;

 private:
  std::function<void(int)> act_;
  std::function<void(bool)> shown_;
};

class SimStatisticsWindow final : public StatisticsWindow {
 public:
  void show(const StatisticsView& shown, std::function<void()> closed) override {
    view = shown;
    open = true;
    ++shows;
    closed_ = std::move(closed);
  }
  void update(const StatisticsView& shown) override {
    if (open) view = shown;
    ++updates;
  }
  // The user closes the window.
  void close() {
    open = false;
    if (closed_) closed_();
  }

  StatisticsView view;
  bool open = false;
  int shows = 0;
  int updates = 0;

 private:
  std::function<void()> closed_;
};

class SimDesktopSetup final : public DesktopSetup {
 public:
  DesktopAccess access() override { return desktop; }
  bool setAccessibilityBus(bool on) override;
  // Answers at once with `consentError`; a consent given is remembered.
  void askScreenConsent(std::function<void(std::optional<std::string>)> done) override;
  std::optional<std::string> probeNetwork() override {
    ++probes;
    return probeError;
  }
  std::optional<NetworkBlock> networkBlock(uint16_t) override { return block; }
  bool openAtLogin() override { return loginOn; }
  std::optional<std::string> setOpenAtLogin(bool on) override;
  void listenForNewStarts(std::function<void()> startedAgain) override {
    startedAgain_ = std::move(startedAgain);
  }
  bool tellRunningCopy() override { return runningCopyAnswers; }
  // What a second start of the program would do to this copy.
  void startAgain() {
    if (startedAgain_) startedAgain_();
  }

  DesktopAccess desktop{true, false, true, true};
  bool busSwitchable = true;
  std::vector<bool> busChanges;
  int probes = 0;
  std::optional<std::string> probeError;  // set: the probe cannot be sent (no network)
  std::optional<NetworkBlock> block;      // set: a firewall drops the port
  int consentAsks = 0;
  std::optional<std::string> consentError;  // set: the desktop's dialog is answered no
  bool loginOn = false;
  std::optional<std::string> loginError;  // set: changing the login item fails so
  bool runningCopyAnswers = false;

 private:
  std::function<void()> startedAgain_;
};

}  // namespace raze::platform::sim
