// What the desktop decodes from the system: the os-release file.
#include <gtest/gtest.h>

#include "linux_system_facts.h"

namespace raze::platform::desktop {
namespace {

TEST(OsRelease, PrettyNameIsUnquoted) {
  EXPECT_EQ(prettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(prettyName("PRETTY_NAME='Arch Linux'"), "Arch Linux");
  EXPECT_EQ(prettyName("PRETTY_NAME=Plain"), "Plain");
  EXPECT_EQ(prettyName("PRETTY_NAME=\"Say \\\"hi\\\"\""), "Say \"hi\"");
  EXPECT_EQ(prettyName("NAME=Debian\n"), "");
}

}  // namespace
}  // namespace raze::platform::desktop
