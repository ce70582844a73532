// The input command language and the numbered, acknowledged sending of its messages.

#include <gtest/gtest.h>

#include "input_script.h"
#include "input_sender.h"
#include "proto/wire.h"

namespace raze::sim {
namespace {

std::vector<InputEvent> events_of(const std::vector<uint8_t>& bytes) {
  std::vector<InputEvent> out;
  std::size_t pos = 0;
  while (auto e = InputEvent::read(bytes, pos)) out.push_back(*e);
  EXPECT_EQ(pos, bytes.size()) << "trailing bytes";
  return out;
}

using K = InputEvent::Kind;
struct Expect {
  K kind;
  int32_t a, b;
  uint32_t code;
  uint8_t stream;
};

TEST(InputScript, EachCommandReadsBackAsTheHostReadsIt) {
  const struct {
    const char* command;
    std::vector<Expect> events;
  } cases[] = {
      {"text hé", {{K::Text, 0, 0, 'h', 0}, {K::Text, 0, 0, 0xE9, 0}}},
      {"key 36", {{K::Key, 36, 1, 0, 0}, {K::Key, 36, 0, 0, 0}}},
      {"key 36 up", {{K::Key, 36, 0, 0, 0}}},
      {"move -5 7", {{K::Relative, -5, 7, 0, 0}}},
      {"point 65535 12 2", {{K::Absolute, 65535, 12, 0, 2}}},
      {"point 1 2", {{K::Absolute, 1, 2, 0, 0}}},
      {"button 1", {{K::Button, 1, 1, 0, 0}, {K::Button, 1, 0, 0, 0}}},
      {"button 2 down", {{K::Button, 2, 1, 0, 0}}},
      {"wheel -3", {{K::Wheel, -3, 0, 0, 0}}},
      {"wheel 1 -2", {{K::Wheel, 1, -2, 0, 0}}},
      {"option 1 4000000000", {{K::Option, 1, static_cast<int32_t>(4000000000u), 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto steps = parse_input(c.command);
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 1u);
    const auto got = events_of((*steps)[0].events);
    ASSERT_EQ(got.size(), c.events.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.events[i].kind);
      EXPECT_EQ(got[i].a, c.events[i].a);
      EXPECT_EQ(got[i].b, c.events[i].b);
      EXPECT_EQ(got[i].code, c.events[i].code);
      EXPECT_EQ(got[i].stream, c.events[i].stream);
    }
  }
}

TEST(InputScript, WaitsCommentsAndErrors) {
  auto steps = parse_input("# greet\ntext a\nwait 250\n\nkey 4 # enter\r\nwait 50\nmove 1 1\n");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].at, 0u);
  EXPECT_EQ((*steps)[1].at, 250 * kMillis);
  EXPECT_EQ((*steps)[2].at, 300 * kMillis);

  auto line = parse_input_line("text x; wait 10; key 1 down");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 2u);

  for (const char* bad : {"jump 1", "key", "key 70000", "move 1", "point 1 2 4",
                          "button 1 sideways", "wait soon", "text", "option 1"}) {
    const auto r = parse_input(std::string("text ok\n") + bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().what.find("input command 2"), std::string::npos) << r.error().what;
  }
}

TEST(InputSender, SendsWhenDueResendsUntilAcknowledged) {
  InputSender s({{0, {7, 'a', 0, 0, 0}}, {50 * kMillis, {7, 'b', 0, 0, 0}}}, 1000);
  auto first = s.due(1000);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0][0], wire::kInput);
  EXPECT_EQ(wire::u32(first[0].data() + 1), 0u);
  EXPECT_TRUE(s.due(1000 + 10 * kMillis).empty());
  // Not acknowledged within the resend time: the same message again, then the next step.
  const auto later = s.due(1000 + 60 * kMillis);
  EXPECT_TRUE(later.empty() || wire::u32(later[0].data() + 1) == 1u);
  const auto again = s.due(1000 + InputSender::kResendAfter + 60 * kMillis);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], first[0]);
  s.on_ack(1, 1000 + 170 * kMillis);  // message 0 arrived, after its resend
  EXPECT_FALSE(s.done());
  s.on_ack(2, 1000 + 180 * kMillis);
  EXPECT_TRUE(s.done());
  // Timed from each message's first send, not its resend.
  EXPECT_EQ(s.round_trips_ms(), (std::vector<double>{170.0, 120.0}));
  EXPECT_TRUE(s.due(1000 + 10 * kSeconds).empty());
  EXPECT_EQ(s.sent_messages(), 2u);
}

}  // namespace
}  // namespace raze::sim
