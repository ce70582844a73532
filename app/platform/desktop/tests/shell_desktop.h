#pragma once
// Tests of the shell's windows on the test desktop (scripts/with-desktop.sh): GTK started on
// its display, with the program's icons.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gtk_start.h"

namespace raze::platform::desktop {

class ShellDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop: run it under scripts/with-desktop.sh";
    ASSERT_TRUE(gtkStarted());
  }
};

}  // namespace raze::platform::desktop
