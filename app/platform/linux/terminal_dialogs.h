#pragma once
// Dialogs until the windowed ones exist: the notice goes to standard error, and the pairing
// question is asked on the terminal when there is one. Without a terminal nobody can answer,
// so pairing is refused.

#include <thread>

#include "dialogs.h"
#include "main_loop.h"

namespace raze::platform::linux_x11 {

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

 private:
  void readAnswer(std::function<void(bool)> answer);

  MainLoop& loop_;
  int stop_;            // eventfd that ends a reader still waiting at destruction
  std::thread reader_;  // reads the terminal, so the main loop keeps running meanwhile
};

}  // namespace raze::platform::linux_x11
