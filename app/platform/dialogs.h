#pragma once
// What the program asks or tells the user in a window of its own.

#include <cstdint>
#include <functional>
#include <string>

namespace raze::platform {

struct PairingQuestion {
  std::string message;  // the question
  std::string details;  // the headset's name and the code
  std::string no;       // the default answer
  std::string yes;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a text with one button and returns once the user dismissed it.
  virtual void notice(const std::string& text) = 0;
  // Asks the user and calls `answer` once, on the main thread; a dismissed question is a no.
  // Engine events keep being handled while the question is open.
  virtual void askPairing(const PairingQuestion& question,
                          std::function<void(bool accepted)> answer) = 0;
};

// The small panel that tells who is watching the screen.
class Note {
 public:
  virtual ~Note() = default;
  virtual void show(const std::string& text) = 0;
  virtual void dismiss() = 0;
};

// The status item: its glyph, its status line and the friends count.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void show(const std::string& status, bool sharing, int64_t friends) = 0;
};

}  // namespace raze::platform
