#include "session/log.h"

#include <unistd.h>

#include <string>

namespace raze {

void log_line(std::string_view text) {
  std::string line = "link: ";
  line.append(text);
  line.push_back('\n');
  // One write per line so that lines from several threads never interleave.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace raze
