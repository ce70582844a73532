#pragma once
// Settings for a benchmark's run, kept in memory: nothing is read from or left on the disk.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "defaults.h"

namespace raze::bench {

class MemoryDefaults final : public platform::Defaults {
 public:
  std::optional<std::string> get(const std::string& key) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool set(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace raze::bench
