#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "log_line.h"

namespace raze::platform::desktop {

std::unique_ptr<InstanceLock> InstanceLock::claim(const std::filesystem::path& path) {
  // The folder is the user's alone (the state folder when there is no runtime folder).
  std::error_code ec;
  if (const auto folder = path.parent_path(); !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  // O_NOFOLLOW: a link planted in its place is refused rather than followed.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
    logLine("single instance: cannot open " + path.string() + ": " + std::strerror(errno) +
            "; not checking for another copy");
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
    logLine("single instance: cannot lock " + path.string() + ": " + std::strerror(error) +
            "; not checking for another copy");
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace raze::platform::desktop
