#pragma once
// The small settings in one GLib key file, group "defaults". Every get reads the file and every
// set rewrites it whole through a temporary file and a rename, so a crash leaves the old file
// or the new one, never half of either. A file that cannot be read is never overwritten.

#include <filesystem>
#include <mutex>

#include "defaults.h"

namespace raze::platform::desktop {

class KeyFileDefaults final : public Defaults {
 public:
  explicit KeyFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

  // Keys are letters, digits, '.', '_' and '-'; others are absent and cannot be set.
  std::optional<std::string> get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;

 private:
  std::filesystem::path file_;
  std::mutex writing_;  // two sets must not interleave their read and write
};

}  // namespace raze::platform::desktop
