#pragma once
// The dialogs without a display: the notice goes to standard error, questions are asked on the
// terminal when there is one (without one nobody can answer, so they are refused), and the
// onboarding window's steps go to the log.

#include <thread>

#include "dialogs.h"
#include "main_loop.h"

namespace raze::platform::desktop {

// "y", "yes", "o", "oui" in any case, spaces around ignored.
bool isYes(const std::string& reply);

class TerminalDialogs final : public Dialogs {
 public:
  explicit TerminalDialogs(MainLoop& loop);
  ~TerminalDialogs() override;
  TerminalDialogs(const TerminalDialogs&) = delete;
  TerminalDialogs& operator=(const TerminalDialogs&) = delete;

  void notice(const std::string& text) override;
  void askPairing(const PairingQuestion& question,
                  std::function<void(bool accepted)> answer) override;
  void ask(const Question& question, std::function<void(bool accepted)> answer) override;
  void showOnboarding(const OnboardingView& view, std::function<void(int)> choose) override;
  void updateOnboarding(const OnboardingView& view) override;
  void closeOnboarding() override {}

 private:
  void readAnswer(std::function<void(bool)> answer);

  MainLoop& loop_;
  int stop_;            // eventfd that ends a reader still waiting at destruction
  std::thread reader_;  // reads the terminal, so the main loop keeps running meanwhile
};

}  // namespace raze::platform::desktop
