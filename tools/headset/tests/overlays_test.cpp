// Cursor shapes put back together from pieces in any order, positions kept in order, shapes
// asked for again; the statistics message as the host reads it; the ticket text.

#include "overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "proto/wire.h"
#include "session_messages.h"
#include "sharing.h"

namespace raze::sim {
namespace {

// The pieces of an image, cut as the host cuts them: 1000 bytes each, an empty image in one.
std::vector<std::vector<uint8_t>> pieces_of(uint32_t id, uint16_t w, uint16_t h, uint16_t hx,
                                            uint16_t hy, const std::vector<uint8_t>& rgba) {
  std::vector<std::vector<uint8_t>> out;
  const std::size_t count = std::max<std::size_t>(1, (rgba.size() + 999) / 1000);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * 1000, len = std::min<std::size_t>(1000, rgba.size() - from);
    MessageWriter m;
    m.u8(wire::kCursorShape).u32(id).u16(w).u16(h).u16(hx).u16(hy);
    m.u32(static_cast<uint32_t>(rgba.size())).u32(static_cast<uint32_t>(from));
    m.bytes(std::span(rgba).subspan(from, len));
    out.push_back(m.take());
  }
  return out;
}

std::vector<uint8_t> image(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), seed);
  return v;
}

std::vector<uint8_t> position(uint32_t seq, uint32_t shape) {
  MessageWriter m;
  m.u8(wire::kCursorPosition).u32(seq).u8(1).u16(10).u16(20).u8(1).u32(shape);
  return m.take();
}

TEST(Overlays, ShapeCompletesOnceFromPiecesInAnyOrder) {
  const auto rgba = image(32 * 32 * 4, 3);
  const auto pieces = pieces_of(5, 32, 32, 4, 6, rgba);
  ASSERT_EQ(pieces.size(), 5u);
  const struct {
    const char* name;
    std::vector<std::size_t> order;
  } cases[] = {
      {"in order", {0, 1, 2, 3, 4}},
      {"reversed", {4, 3, 2, 1, 0}},
      {"with repeats", {0, 0, 2, 1, 2, 4, 3}},
      {"repeated after completion", {0, 1, 2, 3, 4, 4, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Overlays o;
    std::vector<uint32_t> asks;
    int completions = 0;
    for (const std::size_t i : c.order) {
      completions += o.on_message(pieces[i], 0, asks) == OverlayKind::ShapeComplete;
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(o.summary().shapes, 1u);
    EXPECT_EQ(o.summary().shape_pieces, c.order.size());
    const CursorShape* s = o.shape(5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rgba, rgba);
    EXPECT_EQ(s->width, 32);
    EXPECT_EQ(s->hot_x, 4);
    EXPECT_EQ(s->hot_y, 6);
  }
}

TEST(Overlays, ShapeChangedUnderItsIdReplacesTheOld) {
  Overlays o;
  std::vector<uint32_t> asks;
  const auto first = pieces_of(9, 20, 20, 0, 0, image(1600, 0));
  const auto second = pieces_of(9, 20, 20, 1, 1, image(1600, 50));  // another hot spot
  // The second cut arrives while the first is not whole: the first's piece must not mix in.
  o.on_message(first[1], 0, asks);
  o.on_message(second[0], 0, asks);
  EXPECT_EQ(o.shape(9), nullptr);
  EXPECT_EQ(o.on_message(second[1], 0, asks), OverlayKind::ShapeComplete);
  ASSERT_NE(o.shape(9), nullptr);
  EXPECT_EQ(o.shape(9)->rgba, image(1600, 50));

  // A whole image under the same id with other pixels replaces it.
  const auto third = pieces_of(9, 20, 20, 1, 1, image(1600, 99));
  o.on_message(third[0], 0, asks);
  EXPECT_EQ(o.shape(9)->rgba, image(1600, 50));  // kept until the new one is whole
  EXPECT_EQ(o.on_message(third[1], 0, asks), OverlayKind::ShapeComplete);
  EXPECT_EQ(o.shape(9)->rgba, image(1600, 99));

  // An empty image is whole with its one piece.
  EXPECT_EQ(o.on_message(pieces_of(10, 0, 0, 0, 0, {})[0], 0, asks), OverlayKind::ShapeComplete);
  EXPECT_TRUE(asks.empty());
}

TEST(Overlays, MalformedMessagesChangeNothing) {
  auto piece = pieces_of(1, 2, 2, 0, 0, image(16, 0))[0];
  auto wrong_total = piece;
  wrong_total[13] = 17;  // not width x height x 4
  auto past_end = piece;
  past_end[17] = 1;  // offset 1 + 16 bytes runs past the image
  const std::vector<std::vector<uint8_t>> bad = {
      wrong_total,
      past_end,
      {piece.begin(), piece.begin() + 20},
      {wire::kCursorPosition, 1, 0, 0, 0, 0},
      {wire::kColours, 0, 2, 2, 1, 2, 3},  // four cells announced, one sent
      {wire::kTextFocus},
  };
  Overlays o;
  std::vector<uint32_t> asks;
  for (const auto& m : bad) EXPECT_EQ(o.on_message(m, 0, asks), OverlayKind::Malformed);
  EXPECT_EQ(o.summary().shape_pieces, 0u);
  EXPECT_EQ(o.summary().positions, 0u);
  EXPECT_FALSE(o.summary().colours);
  EXPECT_FALSE(o.summary().text_focus);
}

TEST(Overlays, PositionsKeepSerialOrderAcrossWrap) {
  Overlays o;
  std::vector<uint32_t> asks;
  const struct {
    uint32_t seq;
    OverlayKind kind;
  } steps[] = {
      {0xFFFFFFFE, OverlayKind::Position},      {0xFFFFFFFF, OverlayKind::Position},
      {0xFFFFFFFE, OverlayKind::StalePosition}, {0, OverlayKind::Position},
      {0, OverlayKind::StalePosition},          {3, OverlayKind::Position},
      {2, OverlayKind::StalePosition},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(o.on_message(position(s.seq, 0), 0, asks), s.kind) << s.seq;
  }
  EXPECT_EQ(o.summary().positions, 4u);
  EXPECT_EQ(o.summary().stale_positions, 3u);
  ASSERT_TRUE(o.summary().cursor);
  EXPECT_EQ(o.summary().cursor->sequence, 3u);
}

TEST(Overlays, MissingShapeIsAskedForAFewTimesSpacedOut) {
  Overlays o;
  std::vector<uint32_t> asks;
  uint32_t seq = 0;
  const auto at = [&](Micros now) {
    asks.clear();
    o.on_message(position(++seq, 4), now, asks);
    return asks.size();
  };
  EXPECT_EQ(at(0), 1u);
  EXPECT_EQ(asks[0], 4u);
  EXPECT_EQ(at(Overlays::kRequestGap / 2), 0u);  // too soon
  EXPECT_EQ(at(Overlays::kRequestGap), 1u);
  EXPECT_EQ(at(2 * Overlays::kRequestGap), 1u);
  EXPECT_EQ(at(10 * Overlays::kRequestGap), 0u);  // the host seems not to have it

  // A piece shows the host has it: asking may start again, and stops once it is whole.
  const auto pieces = pieces_of(4, 16, 16, 0, 0, image(1024, 0));
  o.on_message(pieces[0], 0, asks);
  EXPECT_EQ(at(11 * Overlays::kRequestGap), 1u);
  o.on_message(pieces[1], 0, asks);
  EXPECT_EQ(at(20 * Overlays::kRequestGap), 0u);
  EXPECT_EQ(o.summary().shape_requests, 4u);
}

TEST(Statistics, FiftyBytesWhereTheHostReadsThem) {
  Statistics st;
  st.streams = 2;
  st.rtt_us = 0x01020304;
  st.frames_complete = 10;
  st.frames_lost = 11;
  st.shards = 12;
  st.shards_rebuilt = 13;
  st.received_bytes = 0x1122334455667788;
  st.sound_decoded = 0xA0B0C0D0;
  const auto m = statistics_message(st);
  ASSERT_EQ(m.size(), wire::kMinStatistics);
  EXPECT_EQ(m[0], wire::kStatistics);
  EXPECT_EQ(m[1], 2);
  EXPECT_EQ(wire::u32(&m[2]), 0x01020304u);
  const uint64_t values[] = {10, 11, 12, 13, 0x1122334455667788};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(wire::u64(&m[6 + 8 * i]), values[i]);
  EXPECT_EQ(wire::u32(&m[46]), 0xA0B0C0D0u);
}

TEST(TicketText, ReadsBackAndRefusesMangledText) {
  FriendTicket t;
  t.id = {1, 2, 3, 4, 5, 6, 7, 0xFF};
  for (std::size_t i = 0; i < t.host_key.size(); ++i) t.host_key[i] = static_cast<uint8_t>(i * 7);
  const std::string text = ticket_text(t);
  auto back = parse_ticket_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, t.id);
  EXPECT_EQ(back->host_key, t.host_key);
  // Upper case, as someone might retype it, reads the same.
  std::string upper = text;
  std::transform(upper.begin() + 7, upper.end(), upper.begin() + 7,
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  upper.replace(upper.find("HOST="), 5, "host=");
  EXPECT_TRUE(parse_ticket_text(upper));

  const std::string bad[] = {"", "ticket=0102030405060708", text.substr(0, text.size() - 2),
                             "ticket=01020304050607;host=" + text.substr(text.find("host=") + 5),
                             text.substr(0, 8) + "zz" + text.substr(10)};
  for (const auto& b : bad) EXPECT_FALSE(parse_ticket_text(b)) << b;
}

}  // namespace
}  // namespace raze::sim
