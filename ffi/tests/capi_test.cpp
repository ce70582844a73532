#include <gtest/gtest.h>

#include <chrono>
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
