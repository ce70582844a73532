#include "log/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace raze::app {

void redirectLog(const std::filesystem::path& dir) {
  // The log names headsets and shows pairing codes: the user's alone, whoever made the folder.
  std::error_code ignored;
  if (std::filesystem::exists(dir, ignored)) ::chmod(dir.c_str(), 0700);
  if (isatty(STDOUT_FILENO)) return;
  std::filesystem::create_directories(dir, ignored);
  ::chmod(dir.c_str(), 0700);
  std::filesystem::remove(dir / "link-previous.log", ignored);
  std::filesystem::rename(dir / "link.log", dir / "link-previous.log", ignored);
  ::chmod((dir / "link-previous.log").c_str(), 0600);
  // One open file in append mode behind both streams: every write lands at the end, whichever
  // stream it comes from, so the engine's lines and the application's never overwrite each other.
  const auto log = dir / "link.log";
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the output stays where it was
  ::fchmod(fd, 0600);
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

}  // namespace raze::app
