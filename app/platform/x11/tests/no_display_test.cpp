/*
 * Builds the platform in an environment that has no display and no session bus, then asks each of
 * its parts for something. Display, cursor, capture and input queries must come back empty or
 * refused, while the keep-awake hold, the single-instance claim, the stored defaults and the
 * machine facts must still work.
 */
#include <gtest/gtest.h>

#include "test_env.h"
#include "x11_platform.h"

namespace raze::platform::x11 {
namespace {

// Without X (a Wayland session, ssh, a service) the application still starts and can say why
// it cannot share.
TEST(X11Platform, WorksWithoutAnXDisplay) {
  test_support::TempDir home;
  test_support::ScopedEnv env;
  // The environment has to be set before makeX11Platform() runs. The runtime directory is an empty
  // temporary one, so no bus socket is found there either, and defaults.ini lands in it instead of
  // the user's own configuration.
  env.set("DISPLAY", std::nullopt);
  env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  env.set("XDG_RUNTIME_DIR", home.path().string());
  env.set("XDG_CONFIG_HOME", home.path().string());
  auto backend = makeX11Platform();
  Platform p = backend->platform();
  EXPECT_TRUE(p.displays.list().empty());
  EXPECT_EQ(p.displays.mainId(), std::nullopt);
  p.displays.wake();
  EXPECT_EQ(p.cursor.position(), std::nullopt);
  EXPECT_EQ(p.cursor.image(), std::nullopt);
  Shareable shareable = p.capture.shareable();
  EXPECT_FALSE(shareable.allowed);
  EXPECT_NE(shareable.error.find("no X display"), std::string::npos) << shareable.error;
  EXPECT_FALSE(p.input.allowed());
  EXPECT_NE(p.session.keepAwake("sharing"), nullptr);
  EXPECT_TRUE(p.session.claimSingleInstance());
  EXPECT_TRUE(p.defaults.set("ltr", "1"));
  EXPECT_EQ(p.defaults.get("ltr"), "1");
  EXPECT_TRUE(std::filesystem::exists(home.path() / "MirethalLink" / "defaults.ini"));
  EXPECT_EQ(p.facts.osName(), "linux");
  EXPECT_FALSE(p.facts.osVersion().empty());
  EXPECT_FALSE(p.facts.gpuName().empty());
  EXPECT_GE(p.facts.cores(), 1);
}

}  // namespace
}  // namespace raze::platform::x11
