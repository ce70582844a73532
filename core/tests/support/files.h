#pragma once
// Files for tests: a fresh folder per test, and reading back what the code under test wrote.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace raze::test {

// An empty folder named after the running test and this process, removed when dropped.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string slurp(const std::filesystem::path& file);

// Permission bits; a failed stat fails the running test.
mode_t mode_of(const std::filesystem::path& p);

}  // namespace raze::test
