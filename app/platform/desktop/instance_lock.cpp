#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log_line.h"

namespace raze::platform::desktop {

std::unique_ptr<InstanceLock> InstanceLock::claim(const std::filesystem::path& path) {
  // O_NOFOLLOW: the fallback lives in /tmp, where others could plant a link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logLine("single instance: cannot open " + path.string() + ": " + std::strerror(errno) +
            "; not checking for another copy");
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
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
