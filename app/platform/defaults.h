#pragma once
// The user's small settings that outlive a run ("ltr", "lastCrashSeen"...), as texts.

#include <optional>
#include <string>

namespace raze::platform {

class Defaults {
 public:
  virtual ~Defaults() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  // False when the value could not be stored; the old value is then kept.
  virtual bool set(const std::string& key, const std::string& value) = 0;
};

}  // namespace raze::platform
