#include "log_line.h"

#include <cstdio>
#include <string>

namespace raze::platform::desktop {

void logLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // One fwrite takes the stream's lock once, so the line stays whole between threads.
  (void)std::fwrite(whole.data(), 1, whole.size(), stdout);
  (void)std::fflush(stdout);
}

}  // namespace raze::platform::desktop
