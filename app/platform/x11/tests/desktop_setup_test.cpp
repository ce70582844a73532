// The desktop's side of the permissions and of single-instance starts, on the test desktop:
// what X offers, the accessibility bus switched through the session bus, the network probe,
// and a second start reaching the running copy.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "bus_thread.h"
#include "shell_desktop.h"
#include "test_env.h"
#include "x11_display_server.h"
#include "x_connection.h"
#include "xdg_desktop_setup.h"

namespace raze::platform::x11 {
namespace {

using DesktopSetupTest = desktop::ShellDesktop;
using desktop::XdgDesktopSetup;

// Stands for a session without an X connection, for the tests that need only the bus or the
// network.
const X11DisplayServer kNoDisplay(nullptr);

// One setup object is asked before and after the environment changes, so access() has to look at
// the environment on each call and not only when built.
TEST_F(DesktopSetupTest, XOffersCaptureAndInputButWaylandDoesNot) {
  std::string error;
  auto x = XConnection::open(&error);
  ASSERT_TRUE(x) << error;
  test_support::ScopedEnv env;
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("XDG_SESSION_TYPE", "x11");
  const X11DisplayServer server(x.get());
  XdgDesktopSetup setup(server);
  auto access = setup.access();
  EXPECT_TRUE(access.screen);
  EXPECT_TRUE(access.input);
  EXPECT_FALSE(access.wayland);

  // Only this variable changes: the session type still says x11 and the X connection is still
  // open, yet screen capture must no longer be offered.
  env.set("WAYLAND_DISPLAY", "wayland-0");
  access = setup.access();
  EXPECT_TRUE(access.wayland);
  EXPECT_FALSE(access.screen);

  XdgDesktopSetup noDisplay(kNoDisplay);
  EXPECT_FALSE(noDisplay.access().screen);
  EXPECT_FALSE(noDisplay.access().input);
}

// The order matters for what is left behind: the test ends with the bus switched off.
TEST_F(DesktopSetupTest, AccessibilityBusGoesOnAndBackOff) {
  XdgDesktopSetup setup(kNoDisplay);
  ASSERT_TRUE(setup.setAccessibilityBus(true));
  EXPECT_TRUE(setup.access().accessibilityBus);
  ASSERT_TRUE(setup.setAccessibilityBus(false));
  EXPECT_FALSE(setup.access().accessibilityBus);
}

TEST_F(DesktopSetupTest, NetworkProbeSendsOneZeroByte) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one; getsockname below reads it back for the
  // probe to aim at.
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length), 0);

  XdgDesktopSetup setup(kNoDisplay, "127.0.0.1", ntohs(at.sin_port));
  EXPECT_EQ(setup.probeNetwork(), std::nullopt);
  // Waits at most two seconds, so a lost datagram fails the test instead of blocking recv.
  pollfd wait{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 2000), 1);
  // Filled with 9 so that a 0 in front can only come from the datagram. The room for four bytes
  // lets recv show a probe that is longer than one.
  unsigned char got[4] = {9, 9, 9, 9};
  EXPECT_EQ(::recv(fd, got, sizeof got, 0), 1);
  EXPECT_EQ(got[0], 0);
  ::close(fd);
}

// Asks three times: before any copy listens, while one does, and after it is destroyed. Only the
// middle call may be answered.
TEST_F(DesktopSetupTest, ASecondStartReachesTheRunningCopy) {
  XdgDesktopSetup second(kNoDisplay);
  auto unanswered = std::async(std::launch::async, [&] { return second.tellRunningCopy(); });
  ASSERT_TRUE(test_support::spinUntilReady(unanswered));
  EXPECT_FALSE(unanswered.get());

  // A plain int is enough, as the handler runs in this thread's loop and not in the asking thread.
  int starts = 0;
  {
    XdgDesktopSetup running(kNoDisplay);
    running.listenForNewStarts([&] { ++starts; });
    // The call is served by this thread's loop: it is made from another one.
    auto told = std::async(std::launch::async, [&] {
      bool answered = false;
      // Up to 50 tries with 20 ms between them allow about a second. Stopping at the first answer
      // is what lets the count below be exactly 1.
      for (int tries = 0; tries < 50 && !answered; ++tries) {  // the name is taken asynchronously
        answered = second.tellRunningCopy();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return answered;
    });
    ASSERT_TRUE(test_support::spinUntilReady(told));
    EXPECT_TRUE(told.get());
    EXPECT_EQ(starts, 1);
  }
  // The listening copy went out of scope above, so nobody may answer for it any more.
  auto gone = std::async(std::launch::async, [&] { return second.tellRunningCopy(); });
  ASSERT_TRUE(test_support::spinUntilReady(gone));
  EXPECT_FALSE(gone.get());
}

}  // namespace
}  // namespace raze::platform::x11
