/*
 * Checks how the desktop session and the folder helpers turn environment variables into paths, a
 * single-instance lock and a list of languages. Each test sets its variables through a ScopedEnv
 * before it builds a session or asks for a path. The two lock tests point the lock's folder at a
 * TempDir, claim through claimSingleInstance and then look at the disk; the other two walk a table
 * of cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "test_env.h"
#include "xdg_desktop_session.h"
#include "xdg_dirs.h"

namespace raze::platform::desktop {
namespace {

// No display server: the awake hold is the session bus's alone.
const DisplayServer kNoServer{};

using Env = std::optional<std::string>;

// The claim belongs to the session object, not to the process: two sessions in one process compete
// just as two processes do.
TEST(XdgDesktopSession, OneCopyHoldsTheLockUntilItsSessionEnds) {
  test_support::TempDir runtime;
  test_support::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  auto first = std::make_unique<XdgDesktopSession>(kNoServer);
  XdgDesktopSession second(kNoServer);
  ASSERT_TRUE(first->claimSingleInstance());
  EXPECT_TRUE(first->claimSingleInstance());  // asking again keeps the claim
  EXPECT_FALSE(second.claimSingleInstance());
  // Another process is refused as well.
  pid_t child = ::fork();
  // The child leaves through _exit, so it runs none of the parent's destructors or exit handlers;
  // exit code 0 means that its claim was refused.
  if (child == 0) _exit(XdgDesktopSession(kNoServer).claimSingleInstance() ? 1 : 0);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock";
  // Destroying the holder must release the lock: the second session, refused above, now gets it.
  first.reset();
  EXPECT_TRUE(second.claimSingleInstance());
  EXPECT_TRUE(std::filesystem::exists(runtime.path() / "mirethal-raze.lock"));
}

TEST(XdgDesktopSession, WithoutARuntimeFolderTheLockIsInAPrivateFolder) {
  test_support::TempDir state;
  test_support::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("XDG_STATE_HOME", state.path().string());
  XdgDesktopSession first(kNoServer);
  ASSERT_TRUE(first.claimSingleInstance());
  EXPECT_FALSE(XdgDesktopSession(kNoServer).claimSingleInstance());
  const auto folder = state.path() / "MirethalLink";
  EXPECT_TRUE(std::filesystem::exists(folder / "mirethal-raze.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The low nine permission bits must be exactly 0700, so that the group and others have no
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

struct FolderCase {
  // Given to all three XDG variables of a case; nullopt unsets them, which is a different case
  // from an empty value.
  Env xdg;
  const char* data;  // expected data folder
  const char* config;
  const char* lock;
};

TEST(XdgDirs, AbsoluteXdgValuesWinAndRelativeOnesAreIgnored) {
  // Without a runtime folder the lock is in the user's own state folder, never in /tmp.
  const char* privateLock = "/h/.local/state/MirethalLink/mirethal-raze.lock";
  const FolderCase cases[] = {
      {"/x", "/x/MirethalLink", "/x/MirethalLink", "/x/mirethal-raze.lock"},
      {"relative", "/h/.local/share/MirethalLink", "/h/.config/MirethalLink", privateLock},
      {"", "/h/.local/share/MirethalLink", "/h/.config/MirethalLink", privateLock},
      {std::nullopt, "/h/.local/share/MirethalLink", "/h/.config/MirethalLink", privateLock},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv env;
    env.set("HOME", "/h");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      env.set(name, c.xdg);
    }
    // Unset so that the fallback lock path is derived from HOME, as privateLock expects, whatever
    // the machine running the test has set.
    env.set("XDG_STATE_HOME", std::nullopt);
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    EXPECT_EQ(dataDir(), c.data);
    EXPECT_EQ(XdgDesktopSession(kNoServer).dataDir(), c.data);
    EXPECT_EQ(configDir(), c.config);
    EXPECT_EQ(instanceLockPath(), c.lock);
  }
}

struct LanguageCase {
  Env language, lcAll, lcMessages, lang;
  std::vector<std::string> expected;
};

// LANGUAGE is a list and comes first; after it the first non-empty one of LC_ALL, LC_MESSAGES and
// LANG gives a single entry, with its encoding suffix kept. In the first row fr_CA:en gives two
// languages although LC_ALL names German.
TEST(XdgDesktopSession, LanguagesFollowGettextsOrderOfVariables) {
  const LanguageCase cases[] = {
      {"fr_CA:en", "de_DE.UTF-8", {}, "es_ES", {"fr_CA", "en"}},
      {":en::fr:", {}, {}, {}, {"en", "fr"}},  // empty entries skipped
      {"", "C", {}, "fr_FR", {"C"}},           // an empty LANGUAGE counts as unset
      {{}, "", "de_DE", "fr_FR", {"de_DE"}},   // so does an empty LC_ALL
      {{}, {}, {}, "fr_FR.UTF-8", {"fr_FR.UTF-8"}},
      {{}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lcAll);
    env.set("LC_MESSAGES", c.lcMessages);
    env.set("LANG", c.lang);
    SCOPED_TRACE(c.language.value_or("(unset)") + " " + c.lcAll.value_or("(unset)"));
    EXPECT_EQ(XdgDesktopSession(kNoServer).preferredLanguages(), c.expected);
  }
}

}  // namespace
}  // namespace raze::platform::desktop
