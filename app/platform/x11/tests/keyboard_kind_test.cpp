// The keyboard's kind follows the live keymap and its active group.

// xcb/xkb.h names a field with this C++ keyword.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#ifdef __clang__
#pragma clang diagnostic pop
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace raze::platform::x11 {
namespace {

// Other tests share the server: the US layout goes back in every case.
struct UsLayoutAfter {
  ~UsLayoutAfter() { (void)std::system("setxkbmap us"); }
};

void lockGroup(xcb_connection_t* c, uint8_t group) {
  xcb_xkb_use_extension_reply_t* r =
      xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
  std::free(r);
  xcb_void_cookie_t cookie =
      xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
  std::free(xcb_request_check(c, cookie));
}

TEST_F(InputDesktop, KindFollowsSetxkbmapAndTheActiveGroup) {
  UsLayoutAfter restore;
  struct Case {
    std::string layout, kind, named;
  };
  const std::vector<Case> cases = {
      {"fr", "azerty", "layout fr"}, {"de", "qwertz", "layout de"}, {"us", "qwerty", "layout us"}};
  for (const auto& c : cases) {
    ASSERT_EQ(std::system(("setxkbmap " + c.layout).c_str()), 0);
    EXPECT_TRUE(turnUntil([&] { return sink_->keyboardKind() == c.kind; }, 5))
        << c.layout << " gave " << sink_->keyboardKind();
    EXPECT_NE(sink_->keyboardDescription().find(c.named), std::string::npos)
        << sink_->keyboardDescription();
  }

  // Two layouts in one keymap: the group in use decides.
  ASSERT_EQ(std::system("setxkbmap -layout us,fr"), 0);
  ASSERT_TRUE(turnUntil(
      [&] { return sink_->keyboardDescription().find("us,fr") != std::string::npos; }, 5));
  EXPECT_EQ(sink_->keyboardKind(), "qwerty");
  lockGroup(x_->get(), 1);
  EXPECT_TRUE(turnUntil([&] { return sink_->keyboardKind() == "azerty"; }, 5));
  lockGroup(x_->get(), 0);
  EXPECT_TRUE(turnUntil([&] { return sink_->keyboardKind() == "qwerty"; }, 5));
}

}  // namespace
}  // namespace raze::platform::x11
