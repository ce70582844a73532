#include "log/log_files.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace raze::app {

void redirectLog(const std::filesystem::path& dir) {
  if (isatty(STDOUT_FILENO)) return;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::filesystem::remove(dir / "link-previous.log", ignored);
  std::filesystem::rename(dir / "link.log", dir / "link-previous.log", ignored);
  const auto log = (dir / "link.log").string();
  if (!std::freopen(log.c_str(), "w", stdout)) return;  // the output stays where it was
  if (!std::freopen(log.c_str(), "a", stderr)) return;
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

}  // namespace raze::app
