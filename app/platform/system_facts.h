#pragma once
// Facts about the computer that the host description reports to a headset.

#include <optional>
#include <string>

namespace raze::platform {

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual std::string osName() = 0;  // e.g. "linux"
  virtual std::string osVersion() = 0;
  virtual std::string gpuName() = 0;  // "none" without one
  virtual int cores() = 0;
  // One line about the newest crash of this program not reported yet; each crash is given once.
  virtual std::optional<std::string> newCrashSummary() = 0;
};

}  // namespace raze::platform
