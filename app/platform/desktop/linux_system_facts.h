#pragma once
// The computer as /etc/os-release, uname and /sys describe it.

#include <filesystem>

#include "defaults.h"
#include "system_facts.h"

namespace raze::platform::desktop {

// The value of PRETTY_NAME in an os-release text, unquoted; empty when absent.
std::string prettyName(const std::string& osRelease);

class LinuxSystemFacts final : public SystemFacts {
 public:
  // Crash reports are read from `crashDir`; the newest one told is remembered in `defaults`.
  LinuxSystemFacts(std::filesystem::path crashDir, Defaults& defaults)
      : crashDir_(std::move(crashDir)), defaults_(defaults) {}
  std::string osName() override { return "linux"; }
  std::string osVersion() override;
  // The kernel driver of the first DRM card ("i915", "amdgpu", "virtio_gpu"...).
  std::string gpuName() override;
  int cores() override;
  std::optional<std::string> newCrashSummary() override;

 private:
  std::filesystem::path crashDir_;
  Defaults& defaults_;
};

}  // namespace raze::platform::desktop
