#pragma once
// Tests that need the test desktop of scripts/with-desktop.sh: its own Xvfb with two RandR
// monitors, LEFT (1280x1024 at 0,56) and the primary RIGHT (1920x1080 at 1280,0), and a
// private session bus. The fixture has an X connection of its own to change the desktop.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "x11_platform.h"

namespace raze::platform::x11 {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
        << "this test needs the test desktop: run it under scripts/with-desktop.sh";
    c_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c_), 0) << "no X server at DISPLAY";
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    backend_ = makeX11Platform();
  }
  void TearDown() override {
    backend_.reset();
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  Platform platform() { return backend_->platform(); }

  xcb_atom_t atom(const std::string& name) {
    auto cookie = xcb_intern_atom(c_, 1, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  // Returns once the server has handled every request sent so far on the fixture's connection,
  // so the platform's own connection sees their effect.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::unique_ptr<Backend> backend_;
};

}  // namespace raze::platform::x11
