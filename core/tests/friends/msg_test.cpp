// Friend-control messages and friend names.
#include "friends/msg.h"

#include <gtest/gtest.h>

#include "friends/label.h"
#include "proto/wire.h"

namespace raze {
namespace {

const TicketId kId{1, 2, 3, 4, 5, 6, 7, 8};
const FriendKey kKey{9, 9, 9};

std::span<const uint8_t> body(const std::vector<uint8_t>& m) { return std::span(m).subspan(1); }

TEST(FriendMsg, TicketRoundTrip) {
  const auto m = ticket_message(kId, kKey, 100000, 8000, "h:10.0.0.5:45998, s:[2001:db8::1]:45998",
                                "Ana <b>Lee</b>!");
  const auto parsed = parse_friend_msg(body(m));
  ASSERT_TRUE(parsed);
  const auto& t = std::get<friend_msg::Ticket>(*parsed);
  EXPECT_EQ(t.id, kId);
  EXPECT_EQ(t.key, kKey);
  EXPECT_EQ(t.lifetime_s, 21600u);  // values above 21600 read as 21600
  EXPECT_EQ(t.kbps_cap, 8000u);
  EXPECT_EQ(cands_text(t.cands), "h:10.0.0.5:45998,s:[2001:db8::1]:45998");
  EXPECT_EQ(t.name, "Ana bLeeb");
}

TEST(FriendMsg, MalformedAreIgnored) {
  auto good = ticket_message(kId, kKey, 60, 0, "h:10.0.0.5:45998", "x");
  // Candidate length that runs past the end.
  auto overlong = good;
  overlong[1 + 49] = 0xFF;
  overlong[1 + 50] = 0x00;
  overlong.resize(1 + kMinTicketBody + 10);
  // Candidate text that is not UTF-8.
  auto bad_utf8 = ticket_message(kId, kKey, 60, 0, "h:1.2.3.4:5\xff", "x");
  // One byte short of the fixed part.
  std::vector<uint8_t> short_ticket(good.begin(), good.begin() + kMinTicketBody);
  const std::vector<uint8_t> short_revoke = {wire::kFriendControl, kFriendRevokeMsg, 1, 2, 3};
  const std::vector<uint8_t> unknown = {wire::kFriendControl, 9};
  const std::vector<uint8_t> empty = {wire::kFriendControl};
  const std::vector<uint8_t>* bad[] = {&overlong,     &bad_utf8, &short_ticket,
                                       &short_revoke, &unknown,  &empty};
  for (const auto* m : bad) EXPECT_FALSE(parse_friend_msg(body(*m))) << m->size();
  // Exactly 51 bytes with no candidates and no name is fine.
  auto bare = ticket_message(kId, kKey, 5, 0, "", "");
  ASSERT_EQ(bare.size(), 1 + kMinTicketBody);
  ASSERT_TRUE(parse_friend_msg(body(bare)));
}

TEST(FriendMsg, RevokeAndEnd) {
  const auto r = parse_friend_msg(body(revoke_message(kId)));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<friend_msg::Revoke>(*r).id, kId);
  const auto e = parse_friend_msg(body(end_message()));
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::holds_alternative<friend_msg::End>(*e));
}

TEST(CleanLabel, Cases) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Zoé_1-2.3 x", "Zoé_1-2.3 x"},
      {"a;b=c\n\t\u200Bd", "abcd"},    // separators, controls, invisibles
      {"Ωмир 日本 ٣", "Ωмир 日本 ٣"},  // letters and digits of any script
      {"emoji\U0001F600!", "emoji"},   // pictographs and punctuation go
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
      {"\u202Eevil", "evil"},    // bidi override
      {"\xEF\xBF\xBDok", "ok"},  // replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(clean_label(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace raze
