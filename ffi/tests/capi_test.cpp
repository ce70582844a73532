#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>

#include "files.h"
#include "handle.h"
#include "link_host.h"
#include "peer/udp_peer.h"

namespace raze {
namespace {

class Capi : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = peer::free_udp_port();
    h_ = link_host_start(port_, folder_.path().c_str(), nullptr, nullptr);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { link_host_free(h_); }
  test::TempFolder folder_{"capi"};
  uint16_t port_ = 0;
  LinkHost* h_ = nullptr;
};

TEST(CapiNull, NullHandleDoesNothing) {
  LinkEvent ev;
  EXPECT_EQ(link_next_event(nullptr, 10, &ev), -1);
  link_host_free(nullptr);
  link_disconnect(nullptr);
  link_restart_session(nullptr, "x");
  link_set_name(nullptr, "x");
  EXPECT_GT(link_now_us(), 0u);
}

TEST(CapiKv, ReadsRecordsWithNullAsEmpty) {
  EXPECT_EQ(link_kv_num("kbps=8000;kbps=9000", "kbps", 1), 8000);
  EXPECT_EQ(link_kv_num("=7", nullptr, 1), 7);
  EXPECT_EQ(link_kv_num(nullptr, "kbps", 5), 5);
  EXPECT_EQ(link_kv_num("k\xFF=3", "k\xEF\xBF\xBD", 0), 3);  // invalid byte read as U+FFFD
}

TEST(CapiStart, FailsOnTakenPortOrUnwritableFolder) {
  const test::TempFolder folder("capi");
  const uint16_t port = peer::free_udp_port();
  LinkHost* first = link_host_start(port, folder.path().c_str(), nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(link_host_start(port, folder.path().c_str(), nullptr, nullptr), nullptr);
  link_host_free(first);
  EXPECT_EQ(link_host_start(peer::free_udp_port(), "/dev/null/nowhere", nullptr, nullptr), nullptr);
}

TEST_F(Capi, NextEventArgumentsAndZeroWait) {
  EXPECT_EQ(link_next_event(h_, 10, nullptr), -1);
  LinkEvent ev;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_next_event(h_, 0, &ev), 0);
  EXPECT_EQ(link_next_event(h_, -5, &ev), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(Capi, SwallowedEventsDoNotExtendTheWait) {
  // As the receive loop does: the session's streams fed, its events queued.
  auto streams = make_stream_set(HeadsetHello::read("extra=0"));
  h_->host->streams().feed(streams);
  h_->host->emit(event::Connected{"extra=0", "k", {}, streams});
  LinkEvent ev;
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  EXPECT_EQ(ev.kind, LINK_EVENT_CONNECTED);
  EXPECT_EQ(ev.a, 2);
  EXPECT_STREQ(ev.text, "extra=0");

  std::thread reporter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const event::FrameReport report{1, 42, 0, 0, true};
    h_->host->streams().on_frame_report(report);
    h_->host->emit(report);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_next_event(h_, 500, &ev), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  reporter.join();
  EXPECT_GE(waited, std::chrono::milliseconds(490));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(link_frame_whole(h_, 1, 42), 1);
}

TEST_F(Capi, RecordsForEachEventKind) {
  struct Case {
    HostEvent event;
    int32_t kind, stream, a, b;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {event::HeadsetInput{{InputEvent::Kind::Key, 0, 30, 1, 0}}, 3, 0, 30, 1, 0, ""},
      {event::HeadsetInput{{InputEvent::Kind::Absolute, 2, 100, 200, 0}}, 4, 2, 100, 200, 0, ""},
      {event::HeadsetInput{{InputEvent::Kind::Relative, 0, -3, 4, 0}}, 5, 0, -3, 4, 0, ""},
      {event::HeadsetInput{{InputEvent::Kind::Button, 0, 1, 0, 0}}, 6, 0, 1, 0, 0, ""},
      {event::HeadsetInput{{InputEvent::Kind::Wheel, 0, -1, 2, 0}}, 7, 0, -1, 2, 0, ""},
      {event::HeadsetInput{{InputEvent::Kind::Text, 0, 0, 0, 0x1F600}}, 8, 0, 0, 0, 0x1F600, ""},
      {event::HeadsetInput{{InputEvent::Kind::Option, 0, 1, 1, 0}}, 9, 0, 1, 1, 0, ""},
      {event::PairingRequest{"Quest", "ab", 0x04030201, 123456}, 10, 0, 0, 0, 123456, "Quest"},
      {event::KeyFrameRequest{3, true}, 11, 3, 1, 0, 0, ""},
      {event::OtherVersion{2}, 12, 0, 2, 1, 0, ""},
      {event::FriendsChanged{{"Ann", "Bo"}, 2}, 13, 0, 2, 0, 0, "Ann,Bo"},
      {event::Disconnected{"timeout"}, 2, 0, 0, 0, 0, "timeout"},
  };
  for (const auto& c : cases) h_->host->emit(c.event);
  for (const auto& c : cases) {
    LinkEvent ev;
    std::memset(&ev, 0x5A, sizeof ev);
    ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
    EXPECT_EQ(ev.kind, c.kind);
    EXPECT_EQ(ev.stream, c.stream) << c.kind;
    EXPECT_EQ(ev.a, c.a) << c.kind;
    EXPECT_EQ(ev.b, c.b) << c.kind;
    EXPECT_EQ(ev.reserved, 0);
    EXPECT_EQ(ev.code, c.code) << c.kind;
    EXPECT_STREQ(ev.text, c.text);
    if (c.kind == 10) {
      EXPECT_EQ(ev.pairing_id[0], 1);
      EXPECT_EQ(ev.pairing_id[3], 4);
    }
  }
}

TEST_F(Capi, LongTextsAreCutAtACharacterBoundary) {
  std::string reason(1022, 'x');
  reason += "\xE2\x82\xAC";  // a 3-byte character straddling the 1023-byte limit
  h_->host->emit(event::Disconnected{reason});
  LinkEvent ev;
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  EXPECT_EQ(std::strlen(ev.text), 1022u);
}

TEST_F(Capi, SetNameReachesIdentityReplies) {
  link_set_name(h_, "Mac\xFF");
  peer::UdpPeer peer;
  const uint8_t req[] = {4, 1, 0, 0, 0, 0};
  peer.send(req, *Address::parse("127.0.0.1", port_));
  const auto reply = peer.recv(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::string(reply->begin() + 38, reply->end()), "Mac\xEF\xBF\xBD");
}

// The shown session, as the receive loop and the event thread make it: headset `key`, paired
// under `name`, with the streams `hello` asks for.
void connect(LinkHost* h, const char* hello, const char* key, const char* name) {
  auto streams = make_stream_set(HeadsetHello::read(hello));
  streams->key = key;
  streams->name = name;
  h->host->streams().feed(streams);
  h->host->emit(event::Connected{hello, key, {}, streams});
  LinkEvent ev;
  ASSERT_EQ(link_next_event(h, 1000, &ev), 1);
  ASSERT_EQ(ev.kind, LINK_EVENT_CONNECTED);
}

LinkStreamStats stats_of(LinkHost* h, int32_t stream, int32_t* found = nullptr) {
  LinkStreamStats s;
  std::memset(&s, 0x5A, sizeof s);
  s.size = sizeof s;
  const int32_t r = link_stream_stats(h, stream, &s);
  if (found) *found = r;
  return s;
}

TEST(CapiStreamStats, RecordLayoutOnlyGrowsAtTheEnd) {
  EXPECT_EQ(sizeof(LinkStreamStats), 80u);
  EXPECT_EQ(offsetof(LinkStreamStats, kbps), 4u);
  EXPECT_EQ(offsetof(LinkStreamStats, frames_sent), 16u);
  EXPECT_EQ(offsetof(LinkStreamStats, round_trips), 72u);
  // The records that were there before keep their sizes.
  EXPECT_EQ(sizeof(LinkEvent), 1052u);
  EXPECT_EQ(sizeof(LinkRate), 16u);
}

TEST_F(Capi, StreamStatsCountSendsReportsAndTheirTimes) {
  connect(h_, "fps=50;fec=20;extra=0", "ab", "Quest A");
  const uint8_t frame[3000] = {};
  // No session: nothing leaves, but the stream counts the frames handed to it.
  const Micros before = link_now_us();
  for (uint32_t n = 1; n <= 3; ++n) link_send_frame(h_, 1, n, 0, before, frame, sizeof frame);
  const Micros after = link_now_us();
  auto& streams = h_->host->streams();
  // Frame 1 complete 10 ms after its send, its report back 25 ms after; frame 2 twice (its
  // times count once); frame 3 lost; frame 9 never sent.
  const auto whole = [&](uint32_t n, Micros complete, Micros received) {
    streams.on_frame_report({1, n, complete, 0, true, received});
  };
  whole(1, after + 10'000, after + 25'000);
  whole(2, after + 4'000, after + 8'000);
  whole(2, after + 4'000, after + 9'000);
  whole(9, after, after);
  streams.on_loss(1, after);

  int32_t found = 0;
  const LinkStreamStats s = stats_of(h_, 1, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(s.size, sizeof s);
  EXPECT_EQ(s.kbps, 0u);  // no rate control asked for
  EXPECT_EQ(s.fps, 50u);
  EXPECT_EQ(s.fec, 20u);
  EXPECT_EQ(s.frames_sent, 3u);
  EXPECT_EQ(s.wire_bytes, 0u);
  EXPECT_EQ(s.frames_whole, 4u);
  EXPECT_EQ(s.loss_reports, 1u);
  const Micros spread = 2 * (after - before);  // the sends' own times lie in between
  EXPECT_EQ(s.deliveries, 2u);
  EXPECT_GE(s.delivery_us, 14'000u);
  EXPECT_LE(s.delivery_us, 14'000u + spread);
  EXPECT_EQ(s.round_trips, 2u);
  EXPECT_GE(s.round_trip_us, 33'000u);
  EXPECT_LE(s.round_trip_us, 33'000u + spread);
  EXPECT_EQ(stats_of(h_, 0).frames_sent, 0u);  // each stream its own

  // No such stream: zeroed but the size; nothing is ticked or made.
  for (const int32_t bad : {-1, 2, 4}) {
    const LinkStreamStats z = stats_of(h_, bad, &found);
    EXPECT_EQ(found, 0) << bad;
    EXPECT_EQ(z.size, sizeof z);
    EXPECT_EQ(z.kbps + z.fps + z.fec + z.frames_sent + z.round_trips, 0u) << bad;
  }
  h_->host->emit(event::Disconnected{"bye"});
  LinkEvent ev;
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  EXPECT_EQ(stats_of(h_, 1, &found).frames_sent, 0u);
  EXPECT_EQ(found, 0);
}

TEST_F(Capi, StreamStatsReadTheControllerWithoutMovingIt) {
  connect(h_, "adapt=1;kbps=30000;fps=60;fec=15", "ab", "Quest A");
  const LinkStreamStats s = stats_of(h_, 0);
  EXPECT_EQ(s.kbps, 8000u);
  EXPECT_EQ(s.fec, 15u);  // as configured: no tick has chosen yet
  LinkRate rate;
  link_rate(h_, 0, &rate);
  EXPECT_EQ(rate.changed, 1u);  // the poll still sees the first choice as a change
  EXPECT_EQ(rate.fec, 10u);
  EXPECT_EQ(stats_of(h_, 0).fec, 10u);
}

TEST_F(Capi, StreamStatsFillNoMoreThanTheCallerHas) {
  connect(h_, "fps=30", "ab", "Quest A");
  struct Older {  // a caller built when the record ended after fec
    uint32_t size, kbps, fps, fec;
    uint32_t guard;
  } older{16, 1, 1, 1, 0xABCD};
  EXPECT_EQ(link_stream_stats(h_, 0, reinterpret_cast<LinkStreamStats*>(&older)), 1);
  EXPECT_EQ(older.size, 16u);
  EXPECT_EQ(older.fps, 30u);
  EXPECT_EQ(older.kbps, 0u);
  EXPECT_EQ(older.guard, 0xABCDu);

  struct Newer {  // one built when the record had grown
    LinkStreamStats known;
    uint64_t more;
  } newer{};
  newer.known.size = sizeof newer;
  newer.more = 77;
  EXPECT_EQ(link_stream_stats(h_, 0, &newer.known), 1);
  EXPECT_EQ(newer.known.size, sizeof(LinkStreamStats));
  EXPECT_EQ(newer.more, 77u);

  uint32_t tiny[2] = {3, 0xABCD};  // too small even for the size
  EXPECT_EQ(link_stream_stats(h_, 0, reinterpret_cast<LinkStreamStats*>(tiny)), 0);
  EXPECT_EQ(tiny[0], 3u);
  EXPECT_EQ(tiny[1], 0xABCDu);
  EXPECT_EQ(link_stream_stats(h_, 0, nullptr), 0);
  LinkStreamStats untouched{};
  untouched.size = sizeof untouched;
  untouched.fps = 9;
  EXPECT_EQ(link_stream_stats(nullptr, 0, &untouched), 0);
  EXPECT_EQ(untouched.fps, 9u);
}

TEST_F(Capi, SessionHeadsetFollowsTheEventsRead) {
  char key[65], name[128];
  std::memset(name, 'z', sizeof name);
  EXPECT_EQ(link_session_headset(h_, key, name), 0);
  EXPECT_EQ(name[0], 'z');  // untouched

  std::string long_name(126, 'n');
  long_name += "\xC3\xA9";  // a 2-byte character straddling the 127-byte limit
  connect(h_, "", std::string(64, 'a').c_str(), long_name.c_str());
  ASSERT_EQ(link_session_headset(h_, key, name), 1);
  EXPECT_EQ(std::string(key), std::string(64, 'a'));
  EXPECT_EQ(std::string(name), std::string(126, 'n'));
  EXPECT_EQ(link_session_headset(h_, nullptr, nullptr), 1);

  // A second headset's session made current: the calls still serve the first until its
  // event is read.
  auto second = make_stream_set(HeadsetHello::read(""));
  second->key = std::string(64, 'b');
  second->name = "Quest B";
  h_->host->streams().feed(second);
  h_->host->emit(event::Disconnected{"replaced"});
  h_->host->emit(event::Connected{"", second->key, {}, second});
  ASSERT_EQ(link_session_headset(h_, key, name), 1);
  EXPECT_EQ(key[0], 'a');
  LinkEvent ev;
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  EXPECT_EQ(link_session_headset(h_, key, name), 0);
  ASSERT_EQ(link_next_event(h_, 1000, &ev), 1);
  ASSERT_EQ(link_session_headset(h_, key, name), 1);
  EXPECT_STREQ(name, "Quest B");
  EXPECT_EQ(link_session_headset(nullptr, key, name), 0);
}

intptr_t long_answer(void*, const char* query, char* out, intptr_t cap) {
  EXPECT_STREQ(query, "ab");
  std::memset(out, 'y', static_cast<size_t>(cap));
  return 10000;
}

TEST(CapiAsk, AnswerIsCutToTheBuffer) {
  EXPECT_EQ(ffi::ask_info(long_answer, nullptr, std::string("a\0b", 3)).size(), 8191u);
  EXPECT_EQ(ffi::ask_info(nullptr, nullptr, "q"), "");
}

}  // namespace
}  // namespace raze
