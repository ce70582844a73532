#include "logged_note.h"

#include "backend_parts.h"
#include "log_line.h"

namespace raze::platform::linux_x11 {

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

std::unique_ptr<Note> makeNote(MainLoop&) { return std::make_unique<LoggedNote>(); }

}  // namespace raze::platform::linux_x11
