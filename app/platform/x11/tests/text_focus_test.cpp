// Text focus from the accessibility bus, with a GTK window whose focus the test moves.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "atspi_text_focus.h"
#include "input_fixture.h"
#include "x11_display_server.h"

namespace raze::platform::x11 {
namespace {

// The display server as the backend has it; the bus address is read on a connection of its own.
const X11DisplayServer kServer(nullptr);

TEST_F(InputDesktop, FocusedControlTakesTextOnlyWhenEditable) {
  desktop::AtspiTextFocus focus(kServer);
  ASSERT_TRUE(focus.available()) << "no accessibility bus in the test desktop";
  ProbeWindow probe(600, 120, 420, 520, /*accessible=*/true);
  ASSERT_TRUE(probe.ready());
  // Each step changes the answer, so that its arrival can be seen.
  const std::vector<std::pair<std::string, bool>> steps = {
      {"entry", true}, {"readonly", false}, {"view", true}, {"button", false}, {"entry", true}};
  for (const auto& [widget, takesText] : steps) {
    ASSERT_EQ(probe.ask("focus " + widget), "ok");
    const bool expected = takesText;  // clang 14 cannot capture a structured binding
    EXPECT_TRUE(turnUntil([&] { return focus.focusedTakesText() == expected; }, 5)) << widget;
  }
}

TEST(TextFocusWithoutBus, IsNotAvailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // No session bus, no bus address, and no display whose root window would name one.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        ::unsetenv("XDG_RUNTIME_DIR");
        desktop::AtspiTextFocus focus(kServer);
        std::exit(focus.available() || focus.focusedTakesText() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace raze::platform::x11
