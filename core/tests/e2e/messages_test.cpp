// Messages of a confirmed headset session through a running engine: ordered input with
// acknowledgements, key-frame requests and frame reports.

#include <gtest/gtest.h>

#include "engine.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

class Messages : public ConnectedTest {
 protected:
  // Sends one input message and returns the acknowledgement's number.
  std::optional<uint32_t> send_input(uint32_t seq, const std::vector<uint8_t>& events) {
    hs_.send(input(seq, events));
    for (int i = 0; i < 20; ++i) {
      const auto m = hs_.recv(2000);
      if (!m) return std::nullopt;
      if (auto ack = ack_of(*m)) return ack;
    }
    return std::nullopt;
  }
  // The kinds of the events that are waiting, until none comes for `quiet_ms`.
  std::vector<int32_t> kinds(int quiet_ms = 200) {
    std::vector<int32_t> out;
    for (LinkEvent ev = engine_.next(quiet_ms); ev.kind != 0; ev = engine_.next(quiet_ms)) {
      out.push_back(ev.kind);
    }
    return out;
  }
};

TEST_F(Messages, InputOutOfOrderIsDeliveredInOrderWithAcknowledgements) {
  MessageWriter relative, wheel, text_and_option, absolute, button;
  absolute.u8(2).u8(6).u16(100).u16(65535);
  relative.u8(3).u16(static_cast<uint16_t>(-5)).u16(7);
  button.u8(4).u8(1).u8(1);
  wheel.u8(5).u16(static_cast<uint16_t>(-2)).u16(3);
  text_and_option.u8(7).u32(0x1F600).u8(6).u8(1).u32(1);
  std::vector<uint8_t> one = absolute.take();
  for (auto* w : {&relative, &button, &wheel}) {
    const auto bytes = w->take();
    one.insert(one.end(), bytes.begin(), bytes.end());
  }

  EXPECT_EQ(send_input(0, key_event(30, true)), 1u);
  LinkEvent ev = engine_.next();
  EXPECT_EQ(ev.kind, LINK_EVENT_KEY);
  EXPECT_EQ(ev.a, 30);
  EXPECT_EQ(ev.b, 1);

  EXPECT_EQ(send_input(2, text_and_option.take()), 1u);
  EXPECT_EQ(engine_.next(200).kind, 0);  // held behind the gap

  EXPECT_EQ(send_input(1, one), 3u);
  struct Want {
    int32_t kind, stream, a, b;
    uint32_t code;
  };
  const Want want[] = {{LINK_EVENT_POINTER_ABSOLUTE, 2, 100, 65535, 0},
                       {LINK_EVENT_POINTER_RELATIVE, 0, -5, 7, 0},
                       {LINK_EVENT_BUTTON, 0, 1, 1, 0},
                       {LINK_EVENT_WHEEL, 0, -2, 3, 0},
                       {LINK_EVENT_TEXT, 0, 0, 0, 0x1F600},
                       {LINK_EVENT_OPTION, 0, 1, 1, 0}};
  for (const auto& w : want) {
    ev = engine_.next();
    EXPECT_EQ(ev.kind, w.kind);
    EXPECT_EQ(ev.stream, w.stream) << w.kind;
    EXPECT_EQ(ev.a, w.a) << w.kind;
    EXPECT_EQ(ev.b, w.b) << w.kind;
    EXPECT_EQ(ev.code, w.code) << w.kind;
  }

  // A repeat of something delivered: no events, the current acknowledgement.
  EXPECT_EQ(send_input(0, key_event(30, true)), 3u);
  EXPECT_EQ(send_input(2, key_event(31, true)), 3u);
  EXPECT_TRUE(kinds().empty());
}

TEST_F(Messages, FullReorderingStoreStillTakesTheMissingMessage) {
  // 256 held above the gap at 0; the next one above it is not stored.
  for (uint32_t seq = 1; seq <= 256; ++seq) {
    ASSERT_EQ(send_input(seq, key_event(static_cast<uint16_t>(seq), true)), 0u) << seq;
  }
  EXPECT_EQ(send_input(257, key_event(257, true)), 0u);
  EXPECT_EQ(engine_.next(100).kind, 0);

  // The missing message is taken anyway and releases everything held.
  EXPECT_EQ(send_input(0, key_event(0, true)), 257u);
  for (int32_t code = 0; code <= 256; ++code) {
    const LinkEvent ev = engine_.next();
    ASSERT_EQ(ev.kind, LINK_EVENT_KEY) << code;
    ASSERT_EQ(ev.a, code);
  }
  EXPECT_EQ(engine_.next(100).kind, 0);  // 257 was refused, so the headset sends it again
  EXPECT_EQ(send_input(257, key_event(257, true)), 258u);
  EXPECT_EQ(engine_.next().a, 257);
}

TEST_F(Messages, KeyFrameRequestsAreEventsAndFrameReportsAreNot) {
  MessageWriter report_short, report_whole, report_not_whole;
  report_short.u8(wire::kFrameReport).u8(0).u32(6).u64(1000);                      // 14 bytes
  report_whole.u8(wire::kFrameReport).u8(0).u32(7).u64(1000).u64(2000).u8(1);      // 23 bytes
  report_not_whole.u8(wire::kFrameReport).u8(0).u32(8).u64(1000).u64(2000).u8(0);  // 23 bytes
  for (auto* w : {&report_short, &report_whole, &report_not_whole}) hs_.send(w->out());
  hs_.send(std::vector<uint8_t>{wire::kKeyFrameRequest, 1});
  hs_.send(std::vector<uint8_t>{wire::kKeyFrameRequest, 0, 1});
  hs_.send(std::vector<uint8_t>{wire::kKeyFrameRequest});  // too short

  LinkEvent ev = engine_.next();
  EXPECT_EQ(ev.kind, LINK_EVENT_KEY_FRAME_REQUEST);
  EXPECT_EQ(ev.stream, 1);
  EXPECT_EQ(ev.a, 0);  // two bytes: not full
  ev = engine_.next();
  EXPECT_EQ(ev.kind, LINK_EVENT_KEY_FRAME_REQUEST);
  EXPECT_EQ(ev.stream, 0);
  EXPECT_EQ(ev.a, 1);
  EXPECT_EQ(engine_.next(200).kind, 0);

  EXPECT_EQ(link_frame_whole(engine_.h(), 0, 7), 1);
  EXPECT_EQ(link_frame_whole(engine_.h(), 0, 6), 0);
  EXPECT_EQ(link_frame_whole(engine_.h(), 0, 8), 0);
}

}  // namespace
}  // namespace raze::e2e
