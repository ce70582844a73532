#include "lib/address.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(Address, LocalRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.5", true},       {"172.16.0.1", true},   {"172.32.0.1", false},
      {"192.168.1.20", true},   {"169.254.9.9", true},  {"127.0.0.1", true},
      {"100.64.0.1", true},     {"100.128.0.1", false}, {"8.8.8.8", false},
      {"::1", true},            {"fe80::1", true},      {"fd00::1", true},
      {"2001:db8::1", false},   {"::ffff:10.1.2.3", true}, {"::ffff:1.2.3.4", false},
  };
  for (const auto& [ip, local] : cases) {
    const auto a = Address::parse(ip, 1);
    ASSERT_TRUE(a) << ip;
    EXPECT_EQ(a->is_local(), local) << ip;
  }
}

TEST(Address, MappedFormComparesEqualAndPrints) {
  const auto v4 = Address::parse("1.2.3.4:5");
  const auto mapped = Address::parse("[::ffff:1.2.3.4]:5");
  ASSERT_TRUE(v4 && mapped);
  EXPECT_EQ(*v4, *mapped);
  EXPECT_EQ(v4->as_v6(), *v4);
  EXPECT_EQ(v4->as_v6().family(), AF_INET6);
  EXPECT_EQ(mapped->text(), "1.2.3.4:5");
  EXPECT_EQ(Address::parse("[fe80::1]:9")->text(), "[fe80::1]:9");
  EXPECT_FALSE(*v4 == *Address::parse("1.2.3.4:6"));
  EXPECT_TRUE(v4->same_ip(*Address::parse("1.2.3.4:6")));
  EXPECT_FALSE(Address::parse("nonsense:1"));
  EXPECT_FALSE(Address::parse("1.2.3.4:70000"));
}

}  // namespace
}  // namespace raze
