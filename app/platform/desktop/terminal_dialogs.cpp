/*
 * Prints a question on standard error and reads the reply on a thread of its own, which posts the
 * verdict to loop_ instead of calling back directly. There is one reader at a time: ask() joins
 * the last one before starting another. The destructor wakes a waiting reader through the eventfd,
 * and that reader leaves without answering.
 */
#include "terminal_dialogs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "log_line.h"

namespace raze::platform::desktop {

// " Oui\n" becomes "oui" and is accepted; an empty reply matches nothing and is a no. The casts
// matter because isspace and tolower are undefined for negative char values.
bool isYes(const std::string& reply) {
  std::string word;
  for (char c : reply) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return word == "y" || word == "yes" || word == "o" || word == "oui";
}

TerminalDialogs::TerminalDialogs(MainLoop& loop)
    : loop_(loop), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TerminalDialogs::~TerminalDialogs() {
  if (reader_.joinable()) {
    // The order matters: signal, join, then close, since the reader polls stop_ until it ends.
    // Destroying a thread still joinable would terminate the program. If the reader has already
    // finished, the write has no effect.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
    reader_.join();
  }
  if (stop_ >= 0) ::close(stop_);
}

void TerminalDialogs::notice(const std::string& text) {
  (void)std::fprintf(stderr, "notice: %s\n", text.c_str());
}

void TerminalDialogs::askPairing(const PairingQuestion& question,
                                 std::function<void(bool)> answer) {
  // The `no` and `yes` texts travel along, but ask() prints only message and details with a fixed
  // [y/N].
  ask({question.message, question.name + "\n\n" + question.details, question.no, question.yes},
      std::move(answer));
}

void TerminalDialogs::ask(const Question& question, std::function<void(bool)> answer) {
  // Without the eventfd a waiting reader could not be woken at shutdown, so the question is
  // refused as if there were no terminal. The refusal goes through post, the same route as a typed
  // answer.
  if (!isatty(STDIN_FILENO) || stop_ < 0) {
    logLine("refused: nobody can answer without a display or a terminal");
    loop_.post([answer = std::move(answer)] { answer(false); });
    return;
  }
  // Assigning to a thread that is still joinable would terminate the program, even if its function
  // has returned.
  if (reader_.joinable()) reader_.join();  // the previous question was answered
  (void)std::fprintf(stderr, "%s\n%s\n[y/N] ", question.message.c_str(), question.details.c_str());
  (void)std::fflush(stderr);
  reader_ = std::thread(&TerminalDialogs::readAnswer, this, std::move(answer));
}

// Reads one line, waking for the stop signal too; end of input is a no.
void TerminalDialogs::readAnswer(std::function<void(bool)> answer) {
  std::string line;
  pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {stop_, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the terminal, so a line that arrives together with the stop signal is
    // dropped.
    if (fds[1].revents != 0) return;  // shutting down: nobody is left to answer
    char chunk[256];
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // At end of input or on an error, the text gathered so far is judged; with none gathered that
    // is a no.
    if (got <= 0) break;
    std::string_view text(chunk, static_cast<size_t>(got));
    size_t end = text.find('\n');
    // Without a newline, end is npos and the whole chunk is kept: "ye" followed by "s\n" gives
    // "yes". Text after the newline is dropped.
    line += text.substr(0, end);
    if (end != std::string_view::npos) break;
  }
  bool accepted = isYes(line);
  loop_.post([answer = std::move(answer), accepted] { answer(accepted); });
}

// The callback is left unnamed because a log offers nothing to choose.
void TerminalDialogs::showOnboarding(const OnboardingView& view, std::function<void(int)>) {
  updateOnboarding(view);
}

void TerminalDialogs::updateOnboarding(const OnboardingView& view) {
  for (const auto& step : view.steps) {
    std::string line = "welcome: " + step.title + ": ";
    // A granted step shows the shared `allowed` text in place of its own detail. Newlines become
    // spaces so that each step stays on one log line.
    for (char c : step.granted ? view.allowed : step.detail) line += c == '\n' ? ' ' : c;
    logLine(line);
  }
}

}  // namespace raze::platform::desktop
