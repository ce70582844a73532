#include "stun/cand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stun/gather.h"

namespace raze {
namespace {

Cand cand(CandKind kind, const char* address) { return Cand{kind, *Address::parse(address)}; }

TEST(ParseCands, KeepsWellFormedPiecesInOrder) {
  struct Case {
    const char* text;
    const char* expect;  // cands_text of the result
  };
  const Case cases[] = {
      {"h:10.0.0.5:45998, s:[2001:db8::1]:45998", "h:10.0.0.5:45998,s:[2001:db8::1]:45998"},
      {"  r:203.0.113.9:3478\t,h:192.168.1.20:1 ", "r:203.0.113.9:3478,h:192.168.1.20:1"},
      {"s:[::ffff:1.2.3.4]:7", "s:1.2.3.4:7"},
      // Unknown letter, port 0, multicast, letter longer than one, unspecified addresses.
      {"x:1.2.3.4:5,h:1.2.3.4:0,h:224.0.0.1:9,hh:1.2.3.4:5", ""},
      {"h:0.0.0.0:5,h:[::]:5,h:[ff02::1]:5,h:239.255.255.250:5,h:[::ffff:0.0.0.0]:5", ""},
      // Malformed addresses: no port, port too large, IPv6 without brackets, IPv4 in brackets.
      {"h:1.2.3.4,h:1.2.3.4:65536,h:2001:db8::1:5,h:[1.2.3.4]:5,h:host.example:5", ""},
      {"h:,:,,h,s:1.2.3.4:", ""},
      // Same kind and address once; another kind of the same address is a new candidate.
      {"h:1.2.3.4:5,h:1.2.3.4:5,s:1.2.3.4:5,h:[::ffff:1.2.3.4]:5", "h:1.2.3.4:5,s:1.2.3.4:5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cands_text(parse_cands(c.text)), c.expect) << c.text;
  }
}

TEST(ParseCands, StopsAtTwelve) {
  std::string text;
  for (int i = 1; i <= 13; ++i) text += "h:10.0.0." + std::to_string(i) + ":5,";
  const auto cands = parse_cands(text);
  ASSERT_EQ(cands.size(), kMaxCands);
  EXPECT_EQ(cands.back().address.text(), "10.0.0.12:5");
}

TEST(ParseCands, MappedAddressBecomesIpv4) {
  const auto cands = parse_cands("s:[::ffff:1.2.3.4]:7");
  ASSERT_EQ(cands.size(), 1u);
  EXPECT_EQ(cands[0].address.family(), AF_INET);
  EXPECT_EQ(cands[0].kind, CandKind::Reflexive);
}

TEST(ParseCands, InvalidUtf8DoesNotBreakTheRest) {
  EXPECT_EQ(cands_text(parse_cands("h:1.2.3.4:5,\xff\xfe,r:[2001:db8::2]:9")),
            "h:1.2.3.4:5,r:[2001:db8::2]:9");
}

TEST(CandsText, RoundTripsThroughParse) {
  const std::vector<Cand> cands = {cand(CandKind::Host, "192.168.1.20:45998"),
                                   cand(CandKind::Reflexive, "203.0.113.7:45998"),
                                   cand(CandKind::Relay, "[2001:db8::7]:3478")};
  const std::string text = cands_text(cands);
  EXPECT_EQ(text, "h:192.168.1.20:45998,s:203.0.113.7:45998,r:[2001:db8::7]:3478");
  EXPECT_EQ(parse_cands(text), cands);
}

TEST(CollectCands, LocalThenStunThenExtraEachAddressOnce) {
  const std::vector<Cand> local = {cand(CandKind::Host, "192.168.1.20:45998"),
                                   cand(CandKind::Host, "192.168.1.20:45998")};
  const std::vector<Address> servers = {*Address::parse("127.0.0.1:3478"),
                                        *Address::parse("[::1]:3478"),
                                        *Address::parse("127.0.0.2:3478")};
  std::vector<std::string> asked;
  const AskStunFn ask = [&](const Address& server) -> std::optional<Address> {
    asked.push_back(server.text());
    if (server.port() != 3478) return std::nullopt;
    if (server.family() == AF_INET6) return Address::parse("[2001:db8::5]:45998");
    // Both IPv4 servers see the same public address, once as IPv4-mapped.
    return server.text() == "127.0.0.1:3478" ? Address::parse("203.0.113.7:45998")
                                             : Address::parse("[::ffff:203.0.113.7]:45998");
  };
  const auto out =
      collect_cands(local, servers, ask, "r:198.51.100.1:3478, h:203.0.113.7:45998, x:junk");
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1:3478", "[::1]:3478", "127.0.0.2:3478"}));
  EXPECT_EQ(cands_text(out),
            "h:192.168.1.20:45998,s:203.0.113.7:45998,s:[2001:db8::5]:45998,"
            "r:198.51.100.1:3478");
}

TEST(CollectCands, NothingAnsweredAndNoExtraLeavesLocalOnly) {
  const std::vector<Cand> local = {cand(CandKind::Host, "10.0.0.5:45998")};
  const std::vector<Address> servers = {*Address::parse("127.0.0.1:3478")};
  const auto out = collect_cands(
      local, servers, [](const Address&) { return std::optional<Address>{}; }, std::nullopt);
  EXPECT_EQ(cands_text(out), "h:10.0.0.5:45998");
}

TEST(CollectCands, ExtraCandsComeFromTheEnvironment) {
  ASSERT_EQ(::setenv(kExtraCandsVariable, "r:198.51.100.1:3478", 1), 0);
  EXPECT_EQ(extra_cands_text(), "r:198.51.100.1:3478");
  ASSERT_EQ(::unsetenv(kExtraCandsVariable), 0);
  EXPECT_EQ(extra_cands_text(), std::nullopt);
}

}  // namespace
}  // namespace raze
