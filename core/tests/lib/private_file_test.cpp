#include "lib/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "files.h"

namespace raze {
namespace {

using test::mode_of;
using test::slurp;

namespace fs = std::filesystem;

class PrivateFile : public ::testing::Test {
 protected:
  test::TempFolder temp_{"private"};
  const fs::path root_ = temp_.path();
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
