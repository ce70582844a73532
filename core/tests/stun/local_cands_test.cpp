#include "stun/local_cands.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(LocalCand, ClassifiesTheProbedSourceAddress) {
  struct Case {
    const char* source;
    const char* expect;  // candidate text, or "" for none
  };
  const Case cases[] = {
      {"192.168.1.20:51000", "h:192.168.1.20:45998"},
      {"10.1.2.3:1", "h:10.1.2.3:45998"},
      {"100.64.0.9:1", "h:100.64.0.9:45998"},    // shared address space behind a carrier NAT
      {"203.0.113.7:1", "s:203.0.113.7:45998"},  // the machine sits on a public address
      {"[::ffff:203.0.113.7]:1", "s:203.0.113.7:45998"},
      {"0.0.0.0:0", ""},
      {"[2001:db8::7]:1", "s:[2001:db8::7]:45998"},
      {"[3fff::1]:1", "s:[3fff::1]:45998"},
      {"[fe80::1]:1", ""},
      {"[fd00::2]:1", ""},
      {"[::1]:1", ""},
      {"[::]:1", ""},
  };
  for (const Case& c : cases) {
    const auto cand = local_cand(*Address::parse(c.source), 45998);
    EXPECT_EQ(cand ? cands_text(std::vector<Cand>{*cand}) : "", c.expect) << c.source;
  }
}

TEST(LocalCands, ProbingLoopbackFindsLoopbackWithTheEnginePort) {
  // Loopback targets only: connect() picks a route and sends nothing anyway.
  const auto v4 = route_source(*Address::parse("127.0.0.1:53"));
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->ip_text(), "127.0.0.1");

  const auto cands =
      local_cands(45998, *Address::parse("127.0.0.1:53"), *Address::parse("[::1]:53"));
  // ::1 is not global unicast, so only the IPv4 host candidate remains.
  EXPECT_EQ(cands_text(cands), "h:127.0.0.1:45998");
}

TEST(LocalCands, FailedProbesGiveNothing) {
  EXPECT_FALSE(route_source(Address{}));
  EXPECT_TRUE(local_cands(45998, Address{}, Address{}).empty());
}

}  // namespace
}  // namespace raze
