#include "proto/wire.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

std::vector<InputEvent> read_all(const std::vector<uint8_t>& msg) {
  std::vector<InputEvent> out;
  std::size_t pos = 0;
  while (auto e = InputEvent::read(msg, pos)) out.push_back(*e);
  return out;
}

TEST(InputEvent, ReadsEveryKind) {
  const std::vector<uint8_t> msg = {
      1, 0x34, 0x12, 0xFF, 0xFF, 1,     // key 0x1234 down
      2, 6,    0x10, 0x00, 0xFF, 0xFF,  // absolute, stream 6 -> 2, x 16, y 65535
      3, 0xFE, 0xFF, 0x05, 0x00,        // relative -2, 5
      4, 3,    0,                       // button 3 up
      5, 0x00, 0x80, 0xFF, 0x7F,        // wheel -32768, 32767
      6, 1,    0x78, 0x56, 0x34, 0x12,  // option 1 = 0x12345678
      7, 0x00, 0xF6, 0x01, 0x00,        // text U+1F600
  };
  const auto ev = read_all(msg);
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].kind, InputEvent::Kind::Key);
  EXPECT_EQ(ev[0].a, 0x1234);
  EXPECT_EQ(ev[0].b, 1);
  EXPECT_EQ(ev[1].stream, 2);
  EXPECT_EQ(ev[1].a, 16);
  EXPECT_EQ(ev[1].b, 65535);
  EXPECT_EQ(ev[2].a, -2);
  EXPECT_EQ(ev[2].b, 5);
  EXPECT_EQ(ev[3].a, 3);
  EXPECT_EQ(ev[3].b, 0);
  EXPECT_EQ(ev[4].a, -32768);
  EXPECT_EQ(ev[4].b, 32767);
  EXPECT_EQ(ev[5].a, 1);
  EXPECT_EQ(ev[5].b, 0x12345678);
  EXPECT_EQ(ev[6].code, 0x1F600u);
}

TEST(InputEvent, StopsAtTruncatedOrUnknownEvent) {
  // A button, then a key event with only 4 of its 6 bytes.
  EXPECT_EQ(read_all({4, 1, 1, 1, 0, 0, 0}).size(), 1u);
  // A button, an unknown type 9, then a valid button that is not read.
  EXPECT_EQ(read_all({4, 1, 1, 9, 4, 2, 1}).size(), 1u);
  EXPECT_TRUE(read_all({}).empty());
}

TEST(OtherVersion, AnswersOnlyPlainTypesWithWrongVersion) {
  const std::vector<uint8_t> req = {4, 2, 0xA, 0xB, 0xC, 0xD};
  const auto reply = other_version_reply(req, "Mac");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (std::vector<uint8_t>{10, 1, 0xA, 0xB, 0xC, 0xD, 'M', 'a', 'c'}));
  EXPECT_FALSE(other_version_reply(std::vector<uint8_t>{4, 1, 0, 0, 0, 0}, "x"));   // right version
  EXPECT_FALSE(other_version_reply(std::vector<uint8_t>{4, 2, 0, 0, 0}, "x"));      // too short
  EXPECT_FALSE(other_version_reply(std::vector<uint8_t>{16, 2, 0, 0, 0, 0}, "x"));  // type 16
  for (uint8_t t : {uint8_t{1}, uint8_t{6}, uint8_t{8}}) {
    EXPECT_TRUE(other_version_reply(std::vector<uint8_t>{t, 0, 0, 0, 0, 0}, "x")) << int{t};
  }
}

TEST(Wire, StunTestComesFirst) {
  std::vector<uint8_t> d(20, 0);
  d[0] = 1;  // would be a hello
  d[4] = 0x21, d[5] = 0x12, d[6] = 0xA4, d[7] = 0x42;
  EXPECT_TRUE(wire::is_stun(d));
  d[0] = 64;
  EXPECT_FALSE(wire::is_stun(d));
  d[0] = 1;
  d.resize(19);
  EXPECT_FALSE(wire::is_stun(d));
}

TEST(MessageWriter, WritesLittleEndian) {
  MessageWriter w;
  w.u8(1).u16(0x0302).u32(0x07060504).u64(0x0F0E0D0C0B0A0908ull).text("z");
  EXPECT_EQ(w.take(),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 'z'}));
}

}  // namespace
}  // namespace raze
