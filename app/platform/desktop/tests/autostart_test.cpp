// Opening at login the XDG way: the entry written from the application's desktop entry, and
// what counts as off.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "autostart_entry.h"
#include "gtk_start.h"
#include "test_env.h"

namespace raze::platform::desktop {
namespace {

// A file that cannot be opened gives an empty string, so the searches on it fail and no exception
// is thrown.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Autostart, WrittenFromTheTemplateAndRemoved) {
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  // Must come before autostartPath(), so that the entry lands in the temporary folder and not in
  // the user's own configuration.
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  const auto entry = autostartPath();
  EXPECT_EQ(entry, dir.path() / "config/autostart/mirethal-raze.desktop");
  // A missing file counts as off.
  EXPECT_FALSE(autostartEnabled(entry));

  // nullopt means success, here and for removeAutostart. The checks below need the file, hence
  // ASSERT.
  ASSERT_EQ(writeAutostart(entry, autostartTemplatePath(), "/opt/my apps/mirethal-raze"),
            std::nullopt);
  EXPECT_TRUE(autostartEnabled(entry));
  const auto text = read(entry);
  // The space in the path is the point: Exec is a command line and needs quotes to keep it one
  // word, while TryExec names a single file and takes the path bare.
  EXPECT_NE(text.find("Exec='/opt/my apps/mirethal-raze'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TryExec=/opt/my apps/mirethal-raze\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=mirethal-raze\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Comment[fr]="), std::string::npos) << text;  // translations kept
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
  // NoDisplay does not count as off: the entry holding it was reported as enabled above.
  EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos) << text;

  ASSERT_EQ(removeAutostart(entry), std::nullopt);
  EXPECT_FALSE(autostartEnabled(entry));
  EXPECT_EQ(removeAutostart(entry), std::nullopt);  // already gone: nothing to do

  // Without the template a built-in entry serves.
  ASSERT_EQ(writeAutostart(entry, dir.path() / "missing.desktop", "/usr/bin/mirethal-raze"),
            std::nullopt);
  // The entry was removed before this second write, so these lines cannot be left over from the
  // template.
  EXPECT_NE(read(entry).find("Name=Mirethal Raze\n"), std::string::npos);
  EXPECT_NE(read(entry).find("TryExec=/usr/bin/mirethal-raze\n"), std::string::npos);
}

TEST(Autostart, HiddenOrDisabledEntriesAreOff) {
  test_support::TempDir dir;
  const auto entry = dir.path() / "e.desktop";
  // Each case adds one line to the same minimal entry; the empty one shows that the entry is on by
  // itself, so an "off" comes from the added line.
  const struct {
    const char* extra;
    bool on;
  } cases[] = {{"", true},
               {"Hidden=true\n", false},
               {"Hidden=false\n", true},
               {"X-GNOME-Autostart-enabled=false\n", false},
               {"X-GNOME-Autostart-enabled=true\n", true}};
  for (const auto& c : cases) {
    // The temporary stream truncates the previous case and closes at the end of the statement, so
    // the file is complete before it is read.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=M\nExec=m\n" << c.extra;
    EXPECT_EQ(autostartEnabled(entry), c.on) << c.extra;
  }
}

}  // namespace
}  // namespace raze::platform::desktop
