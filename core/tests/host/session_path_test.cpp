// Where a session sends and how much: everything at the IP address its handshake came from,
// any port; at another IP no more than three times what came from there.

#include <gtest/gtest.h>

#include "session/session.h"

namespace raze {
namespace {

Address at(const char* ip, uint16_t port) { return *Address::parse(ip, port); }

class SessionPath : public testing::Test {
 protected:
  // Moves the session to `to` with one datagram of `bytes`, after the quiet that allows it.
  void move_to(const Address& to, std::size_t bytes) {
    now_ += kPathQuiet;
    ASSERT_TRUE(session_.heard(to, now_, bytes));
  }
  // How many datagrams of `size` bytes may go, out of `tries`, one at a time.
  int sendable(std::size_t size, int tries = 1000) {
    int n = 0;
    for (int i = 0; i < tries; ++i) n += session_.send_target(size).has_value();
    return n;
  }

  Micros now_ = 1000 * kSeconds;
  Session session_{"key", TransportKeys{}, at("10.0.0.5", 4000), now_, 1};
};

TEST_F(SessionPath, AtTheHandshakesAddressEverythingGoes) {
  EXPECT_EQ(sendable(1200), 1000);
  move_to(at("10.0.0.5", 4001), 50);  // a NAT rebinding: same IP, another port
  EXPECT_EQ(session_.peer(), at("10.0.0.5", 4001));
  EXPECT_EQ(sendable(1200), 1000);
}

TEST_F(SessionPath, AtAnotherAddressThreeTimesWhatCameFromThere) {
  move_to(at("10.0.0.9", 4000), 100);
  EXPECT_EQ(session_.peer(), at("10.0.0.9", 4000));
  EXPECT_EQ(sendable(100), 3);
  // Each authentic datagram from there earns three times its size; from elsewhere nothing.
  session_.heard(at("10.0.0.9", 4000), now_, 400);
  session_.heard(at("10.0.0.5", 4000), now_, 400);
  EXPECT_EQ(sendable(1200), 1);
  EXPECT_EQ(sendable(1), 0);

  // A run takes what fits, whole datagrams only.
  session_.heard(at("10.0.0.9", 4000), now_, 1000);
  std::size_t count = 10;
  ASSERT_TRUE(session_.send_target(700, count));
  EXPECT_EQ(count, 4u);
  count = 10;
  EXPECT_FALSE(session_.send_target(700, count));
  EXPECT_EQ(count, 0u);
}

TEST_F(SessionPath, CreditStaysWithTheAddressThatEarnedIt) {
  move_to(at("10.0.0.9", 4000), 1000);
  move_to(at("10.0.0.10", 4000), 10);  // credit earned at .9 does not follow
  EXPECT_EQ(sendable(10), 3);
  move_to(at("10.0.0.9", 4000), 10);  // nor is it there when the session comes back
  EXPECT_EQ(sendable(10), 3);
  move_to(at("10.0.0.5", 5000), 10);  // back at the handshake's IP: no limit
  EXPECT_EQ(sendable(1200), 1000);
}

}  // namespace
}  // namespace raze
