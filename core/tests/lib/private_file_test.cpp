#include "lib/private_file.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace raze {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrivateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("raze-private-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFile, CreatesFoldersAndNarrowsModes) {
  const fs::path file = root_ / "a" / "b" / "secret";
  const std::string text = "hello";
  ASSERT_TRUE(write_private(file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_EQ(slurp(file), "hello");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);

  // An existing wider file is narrowed and truncated.
  ::chmod(file.c_str(), 0644);
  ::chmod(file.parent_path().c_str(), 0755);
  ASSERT_TRUE(write_private(file, {reinterpret_cast<const uint8_t*>("x"), 1}));
  EXPECT_EQ(slurp(file), "x");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST_F(PrivateFile, ReplaceLeavesNoTemporaryAndReportsErrors) {
  const fs::path file = root_ / "store.txt";
  const fs::path temp = root_ / "store.tmp";
  ASSERT_TRUE(replace_private(file, temp, {reinterpret_cast<const uint8_t*>("one"), 3}));
  ASSERT_TRUE(replace_private(file, temp, {reinterpret_cast<const uint8_t*>("two"), 3}));
  EXPECT_EQ(slurp(file), "two");
  EXPECT_FALSE(fs::exists(temp));

  // A folder where the file should be: the old content is kept and an error returned.
  fs::create_directories(root_ / "blocked");
  const auto failed = write_private(root_ / "blocked", {reinterpret_cast<const uint8_t*>("z"), 1});
  EXPECT_FALSE(failed);
  EXPECT_NE(failed.error().code, 0);
}

}  // namespace
}  // namespace raze
