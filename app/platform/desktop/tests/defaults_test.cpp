/*
 * Checks that KeyFileDefaults gives back what was stored once a new object opens the same file,
 * and that a missing or damaged file reads as having no values. Each test works in a temporary
 * folder, so the user's own settings are not touched.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "key_file_defaults.h"
#include "test_env.h"

namespace raze::platform::desktop {
namespace {

// Binary mode, so that the comparison with the corrupt file is byte for byte.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KeyFileDefaults, ValuesSurviveARestartAndKeepEachOther) {
  test_support::TempDir home;
  auto file = home.path() / "MirethalLink" / "defaults.ini";  // the folder is created
  {
    // The scope destroys this object before `again` opens the file, so the values read later must
    // come from disk.
    KeyFileDefaults defaults(file);
    EXPECT_TRUE(defaults.set("ltr", "1"));
    EXPECT_TRUE(defaults.set("lastCrashSeen", "crash-1.txt"));
    // A leading space, a newline, '=', brackets and a backslash all have a meaning in key files;
    // they come back intact only if escaped.
    EXPECT_TRUE(defaults.set("odd", " two\nlines = [x] \\ "));
    EXPECT_TRUE(defaults.set("ltr", "0"));
  }
  KeyFileDefaults again(file);
  EXPECT_EQ(again.get("ltr"), "0");
  EXPECT_EQ(again.get("lastCrashSeen"), "crash-1.txt");
  EXPECT_EQ(again.get("odd"), " two\nlines = [x] \\ ");
  EXPECT_EQ(again.get("never"), std::nullopt);
  // In a key file '=' ends the key, so such a name is refused.
  EXPECT_FALSE(again.set("bad key=", "x"));
  // Exactly 0700: the created folder is open to its owner only.
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(KeyFileDefaults, AMissingFileMeansNoValues) {
  test_support::TempDir home;
  KeyFileDefaults defaults(home.path() / "MirethalLink" / "defaults.ini");
  EXPECT_EQ(defaults.get("ltr"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "MirethalLink"));  // reading creates nothing
}

TEST(KeyFileDefaults, ACorruptFileReadsAsNoValuesAndIsNeverOverwritten) {
  test_support::TempDir home;
  auto file = home.path() / "defaults.ini";
  // The ltr line is well formed, yet it must read as absent: one bad line discards the whole file.
  const std::string corrupt = "[defaults]\nltr=1\nnot a key file line\n\x01\x02";
  std::ofstream(file, std::ios::binary) << corrupt;
  KeyFileDefaults defaults(file);
  EXPECT_EQ(defaults.get("ltr"), std::nullopt);
  EXPECT_FALSE(defaults.set("ltr", "0"));
  EXPECT_EQ(contents(file), corrupt);
}

}  // namespace
}  // namespace raze::platform::desktop
