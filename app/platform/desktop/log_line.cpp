#include "log_line.h"

#include <cstdio>
#include <string>

namespace raze::platform::desktop {

void logLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // One fwrite takes the stream's lock once, so the line stays whole between threads.
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace raze::platform::desktop
