#pragma once
// The input part on the test desktop: the real XTest sink on its own X connection and a GLib
// main loop that the test turns by hand, and the probe window to see what arrived.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "glib_main_loop.h"
#include "probe_window.h"
#include "x11_parts.h"
#include "x_connection.h"
#include "xtest_input_sink.h"

namespace raze::platform::x11 {

class InputDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop: run it under scripts/with-desktop.sh";
    std::string error;
    x_ = XConnection::open(&error);
    ASSERT_TRUE(x_) << error;
    ASSERT_TRUE(x_->extensions().xtest);
    sink_ = std::make_unique<XTestInputSink>(*x_, loop_);
  }
  void TearDown() override {
    sink_.reset();
    x_.reset();
  }

  // Turns the loop until `done` holds or `seconds` pass; true when done.
  bool turnUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
  }

  void type(const std::u32string& text) {
    for (char32_t c : text) sink_->text(c);
    ASSERT_TRUE(turnUntil([this] { return sink_->idle(); }));
  }

  desktop::GlibMainLoop loop_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<XTestInputSink> sink_;
};

}  // namespace raze::platform::x11
