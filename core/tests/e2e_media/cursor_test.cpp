// Cursor positions and shapes, colours and text focus, byte for byte as the headset gets them.

#include "media_engine.h"
#include "proto/wire.h"

namespace raze::test {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The piece of a shape image that starts at `offset`, as the headset should receive it.
Bytes piece(uint32_t id, uint16_t w, uint16_t h, uint16_t hx, uint16_t hy, const Bytes& image,
            std::size_t offset, std::size_t len) {
  Bytes b{0x51};
  put32(b, id);
  put16(b, w);
  put16(b, h);
  put16(b, hx);
  put16(b, hy);
  put32(b, static_cast<uint32_t>(image.size()));
  put32(b, static_cast<uint32_t>(offset));
  b.insert(b.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
           image.begin() + static_cast<std::ptrdiff_t>(offset + len));
  return b;
}

Bytes resend_request(uint32_t id) {
  Bytes b{wire::kShapeResend};
  put32(b, id);
  return b;
}

class Media : public MediaEngine {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MediaEngine::SetUp());
    start("audio=0");
  }

  // A w x h image of 4-byte pixels whose bytes follow `seed`.
  static Bytes image(int w, int h, uint8_t seed) {
    Bytes b(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
  }
};

TEST_F(Media, CursorPositionsShareOneCounterAndKeepFieldsInRange) {
  link_send_cursor(h_, 5, 1000, 2000, 7, 42);  // stream 5 is taken as 1
  link_send_cursor(h_, 0, -5, 70000, 0, -1);   // off-screen coordinates are clamped
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Bytes{0x50, 1, 0, 0, 0, 1, 0xE8, 0x03, 0xD0, 0x07, 1, 42, 0, 0, 0}));
  EXPECT_EQ(got[1], (Bytes{0x50, 2, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Media, ShapeIsSentInPiecesAndResentOnRequest) {
  const Bytes img = image(32, 32, 3);
  link_set_cursor_shape(h_, 9, 32, 32, 3, 4, img.data(), img.size());
  std::vector<Bytes> expected;
  for (std::size_t off = 0; off < img.size(); off += 1000) {
    expected.push_back(
        piece(9, 32, 32, 3, 4, img, off, std::min<std::size_t>(1000, img.size() - off)));
  }
  ASSERT_EQ(expected.size(), 5u);
  ASSERT_EQ(expected.back().size(), 21u + 96u);
  EXPECT_EQ(received(), expected);

  hs_.send(resend_request(9));
  EXPECT_EQ(received(), expected);
  hs_.send(resend_request(10));  // never stored
  EXPECT_TRUE(received().empty());

  // Rejected before anything is stored or sent: wrong length, no image.
  link_set_cursor_shape(h_, 10, 32, 32, 0, 0, img.data(), img.size() - 1);
  link_set_cursor_shape(h_, 10, 32, 32, 0, 0, nullptr, img.size());
  EXPECT_TRUE(received().empty());
  hs_.send(resend_request(10));
  EXPECT_TRUE(received().empty());

  // Sizes are taken as 16 bits; an empty image is one piece without image bytes.
  const Bytes none;
  const Bytes empty_piece = piece(11, 0, 5, 0, 0, none, 0, 0);
  link_set_cursor_shape(h_, 11, 65536, 5, 0, 0, img.data(), 0);
  EXPECT_EQ(received(), std::vector<Bytes>{empty_piece});
}

TEST_F(Media, ShapeStoreReplacesSameIdAndEmptiesWhenFull) {
  const Bytes old_img = image(1, 1, 1), new_img = image(1, 1, 2);
  link_set_cursor_shape(h_, 1, 1, 1, 0, 0, old_img.data(), old_img.size());
  link_set_cursor_shape(h_, 1, 1, 1, 0, 0, new_img.data(), new_img.size());
  for (int id = 2; id <= 65; ++id) {
    const Bytes img = image(1, 1, static_cast<uint8_t>(id));
    link_set_cursor_shape(h_, id, 1, 1, 0, 0, img.data(), img.size());
  }
  EXPECT_EQ(received().size(), 66u);

  // 65 shapes are kept, shape 1 with its newer image.
  hs_.send(resend_request(1));
  EXPECT_EQ(received(), std::vector<Bytes>{piece(1, 1, 1, 0, 0, new_img, 0, 4)});

  // The 66th empties the store first.
  const Bytes img66 = image(1, 1, 66);
  link_set_cursor_shape(h_, 66, 1, 1, 0, 0, img66.data(), img66.size());
  EXPECT_EQ(received().size(), 1u);
  hs_.send(resend_request(1));
  EXPECT_TRUE(received().empty());
  hs_.send(resend_request(66));
  EXPECT_EQ(received(), std::vector<Bytes>{piece(66, 1, 1, 0, 0, img66, 0, 4)});
}

TEST_F(Media, ColoursAreSentOnlyWithTheExactGridLength) {
  Bytes grid(432);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<uint8_t>(i);
  Bytes expected{0x90, 2, 16, 9};
  expected.insert(expected.end(), grid.begin(), grid.end());

  link_send_colors(h_, 6, 16, 9, grid.data(), 431);
  link_send_colors(h_, 6, 16, 9, nullptr, 432);
  EXPECT_TRUE(received().empty());

  link_send_colors(h_, 6, 16, 9, grid.data(), 432);        // stream 6 is taken as 2
  link_send_colors(h_, 6, 16 + 256, 9, grid.data(), 432);  // sizes are taken as 8 bits
  EXPECT_EQ(received(), (std::vector<Bytes>{expected, expected}));
}

TEST_F(Media, TextFocusIsOneOrZero) {
  link_send_text_focus(h_, 5);
  link_send_text_focus(h_, 0);
  EXPECT_EQ(received(), (std::vector<Bytes>{{0x91, 1}, {0x91, 0}}));
}

TEST(MediaNoHandle, NullHandleCallsDoNothing) {
  const uint8_t bytes[4] = {};
  const float samples[2] = {};
  link_send_audio(nullptr, samples, 1, 0);
  link_send_cursor(nullptr, 0, 0, 0, 1, 0);
  link_set_cursor_shape(nullptr, 1, 1, 1, 0, 0, bytes, 4);
  link_send_colors(nullptr, 0, 0, 0, bytes, 0);
  link_send_text_focus(nullptr, 1);
  SUCCEED();
}

}  // namespace
}  // namespace raze::test
