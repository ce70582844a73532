#include "stun/servers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace raze::stun {
namespace {

TEST(ParseServers, ReadsHostAndPortPieces) {
  EXPECT_EQ(parse_servers(" 127.0.0.1:3478 ,[::1]:19302,stun.example.org:3478"),
            (std::vector<Server>{{"127.0.0.1", 3478}, {"::1", 19302}, {"stun.example.org", 3478}}));
  // No port, port 0 or too large, IPv6 without brackets, empty host or pieces.
  EXPECT_TRUE(parse_servers("127.0.0.1,h:0,h:65536,::1:3478,:3478,,[]:1, ").empty());
  EXPECT_EQ(parse_servers("a:1,b:2,c:3,d:4,e:5").size(), kMaxServers);
}

TEST(ParseServers, DefaultsAreTwoServers) { EXPECT_EQ(parse_servers(kDefaultServers).size(), 2u); }

TEST(ConfiguredServers, EnvironmentReplacesTheDefaults) {
  ASSERT_EQ(::setenv(kServersVariable, "127.0.0.1:3478", 1), 0);
  EXPECT_EQ(configured_servers(), (std::vector<Server>{{"127.0.0.1", 3478}}));
  ASSERT_EQ(::setenv(kServersVariable, "", 1), 0);
  EXPECT_TRUE(configured_servers().empty());
  ASSERT_EQ(::unsetenv(kServersVariable), 0);
  EXPECT_EQ(configured_servers(), parse_servers(kDefaultServers));
}

TEST(ResolveServers, FirstIpv4ThenFirstIpv6PerServerInOrder) {
  // Literal addresses only: they resolve without asking any name server.
  const std::vector<Server> servers = {{"::1", 3479}, {"127.0.0.1", 3478}};
  const auto addresses = resolve_servers(servers);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].text(), "[::1]:3479");
  EXPECT_EQ(addresses[1].text(), "127.0.0.1:3478");
}

}  // namespace
}  // namespace raze::stun
