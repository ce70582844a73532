#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entries.h"

namespace raze::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path target_folder(std::string_view name) {
  return fs::path(RAZE_SOURCE_DIR) / "fuzz" / std::string(name);
}

// Regular files of `folder`, sorted so the replay order is the same everywhere.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file() && e.path().filename().string().front() != '.') out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Replay : public ::testing::TestWithParam<Entry> {
 protected:
  static void SetUpTestSuite() { fresh_sessions(true); }
};

TEST_P(Replay, SeedsAndRegressionsRunClean) {
  const Entry entry = GetParam();
  const fs::path folder = target_folder(entry.name);
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::size_t replayed = 0;
  for (const char* sub : {"seeds", "regressions"}) {
    for (const auto& file : files_in(folder / sub)) {
      SCOPED_TRACE(file.string());
      const auto bytes = read_all(file);
      EXPECT_TRUE(entry.run(bytes)) << "harness could not run " << file;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no seeds for " << entry.name;
  for (const auto& file : files_in(folder / "pending")) {
    std::printf("pending (not replayed until fixed): %s\n", file.string().c_str());
  }
}

std::string entry_name(const ::testing::TestParamInfo<Entry>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(entries().begin(), entries().end()),
                         entry_name);

}  // namespace
}  // namespace raze::fuzz
