#pragma once
// The computer as /etc/os-release, uname and /sys describe it.

#include "system_facts.h"

namespace raze::platform::linux_x11 {

// The value of PRETTY_NAME in an os-release text, unquoted; empty when absent.
std::string prettyName(const std::string& osRelease);

class LinuxSystemFacts final : public SystemFacts {
 public:
  std::string osName() override { return "linux"; }
  std::string osVersion() override;
  // The kernel driver of the first DRM card ("i915", "amdgpu", "virtio_gpu"...).
  std::string gpuName() override;
  int cores() override;
  // Crash reports are not written yet, so there is never one to tell.
  std::optional<std::string> newCrashSummary() override { return std::nullopt; }
};

}  // namespace raze::platform::linux_x11
