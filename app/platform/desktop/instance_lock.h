#pragma once
// An advisory lock that one running copy per user holds. The kernel drops it when the holder
// exits, even by a crash, so a stale file never blocks a new copy.

#include <filesystem>
#include <memory>

namespace raze::platform::desktop {

class InstanceLock {
 public:
  // Null when another holder has the lock. When the file cannot be used at all the lock is
  // granted anyway (logged): running twice beats not running.
  static std::unique_ptr<InstanceLock> claim(const std::filesystem::path& path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;  // -1 when granted without a file
};

}  // namespace raze::platform::desktop
