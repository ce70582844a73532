/*
 * Writes each note to the log as a single line, with " / " in place of every line break.
 */
#include "logged_note.h"

#include "log_line.h"

namespace raze::platform::desktop {

void LoggedNote::show(const std::string& text) {
  std::string line = "note: ";
  for (char c : text) {
    if (c == '\n') {
      line += " / ";
    } else {
      line += c;
    }
  }
  logLine(line);
}

void LoggedNote::dismiss() { logLine("note: dismissed"); }

}  // namespace raze::platform::desktop
