// The simulator against a real engine over loopback, beyond video and sound: cursor, shapes,
// colours and text focus as the application sends them; statistics that the host takes while
// the session carries on; and a sharer's ticket that lets a friend watch the friends' frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "lib/records.h"
#include "link_host.h"
#include "session.h"
#include "loopback_stun.h"
#include "peer/udp_peer.h"

namespace raze::sim {
namespace {

using namespace std::chrono_literals;

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const char text[] = "w=1280;h=720;codec=h264;streams=2";
  const auto n = std::min<intptr_t>(cap - 1, static_cast<intptr_t>(sizeof text - 1));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

// Polls `done` up to `ms`; whether it came true.
template <class F>
bool eventually(F&& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class Extras : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_loopback_stun();
    folder_ =
        std::filesystem::temp_directory_path() / ("raze-sim-extras-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "host");
    {
      // Paired beforehand, as after an accepted pairing.
      std::ofstream paired(folder_ / "host" / "paired.txt");
      paired << to_hex(keys_.public_key) << "\tSim\t2024-05-06\n";
    }
    for (int tries = 0; tries < 5 && !h_; ++tries) {
      port_ = peer::free_udp_port();
      h_ = link_host_start(port_, (folder_ / "host").c_str(), describe, nullptr);
    }
    ASSERT_NE(h_, nullptr);
    std::ifstream key_file(folder_ / "host" / "host.key");
    std::stringstream text;
    text << key_file.rdbuf();
    const auto host_keys = parse_key_file(text.str());
    ASSERT_TRUE(host_keys);
    host_key_ = host_keys->public_key;
  }
  void TearDown() override {
    if (h_) link_host_free(h_);
    std::filesystem::remove_all(folder_);
  }

  Address host() const { return *Address::parse("127.0.0.1", port_); }
  // The next event of `kind` within `ms`; others are skipped.
  std::optional<LinkEvent> next(int32_t kind, int ms = 5000) {
    const Micros until = now_us() + static_cast<Micros>(ms) * kMillis;
    while (now_us() < until) {
      LinkEvent ev{};
      if (link_next_event(h_, 50, &ev) == 1 && ev.kind == kind) return ev;
    }
    return std::nullopt;
  }

  Keypair keys_ = Keypair::generate();
  crypto::Key host_key_{};
  LinkHost* h_ = nullptr;
  uint16_t port_ = 0;
  std::filesystem::path folder_;
};

TEST_F(Extras, CursorShapesColoursAndFocusArriveAsSent) {
  // Stored by the host before any session: the simulator must ask for it when named.
  std::vector<uint8_t> arrow(32 * 32 * 4);
  std::mt19937 rng(3);
  for (auto& b : arrow) b = static_cast<uint8_t>(rng());
  link_set_cursor_shape(h_, 7, 32, 32, 5, 9, arrow.data(), arrow.size());

  peer::Headset hs(keys_, host());
  std::mutex mu;
  std::vector<CursorPosition> positions;
  std::map<uint32_t, CursorShape> shapes;
  std::atomic<bool> all_in{false};
  ConnectOptions o;
  o.duration = 20 * kSeconds;  // a bound; the session ends once everything arrived
  o.on_overlay = [&](OverlayKind kind, const OverlaySummary& s) {
    std::lock_guard lock(mu);
    if (kind == OverlayKind::Position) positions.push_back(*s.cursor);
    if (kind == OverlayKind::ShapeComplete) shapes[s.shape->id] = *s.shape;
    all_in =
        positions.size() == 3 && shapes.size() == 2 && s.colour_grids == 1 && s.focus_messages == 2;
  };
  o.stop = [&] { return all_in.load(); };
  auto session = std::async(std::launch::async, [&] { return run_session(hs, host_key_, o); });
  ASSERT_TRUE(next(LINK_EVENT_CONNECTED));

  const std::vector<uint8_t> beam = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  std::vector<uint8_t> grid(16 * 9 * 3);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<uint8_t>(i * 5);
  link_send_cursor(h_, 0, 100, 200, 1, 7);
  link_set_cursor_shape(h_, 8, 3, 2, 1, 1, beam.data(), beam.size());
  link_send_cursor(h_, 1, 70000, -5, 0, 8);  // outside the picture: held at its edges
  link_send_colors(h_, 0, 16, 9, grid.data(), grid.size());
  link_send_text_focus(h_, 1);
  link_send_text_focus(h_, 0);
  link_send_cursor(h_, 2, 300, 400, 1, 8);

  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;
  const auto& got = summary->overlays;
  ASSERT_EQ(positions.size(), 3u);
  const uint32_t first = positions[0].sequence;
  EXPECT_EQ(positions[0], (CursorPosition{first, 0, 100, 200, true, 7}));
  EXPECT_EQ(positions[1], (CursorPosition{first + 1, 1, 65535, 0, false, 8}));
  EXPECT_EQ(positions[2], (CursorPosition{first + 2, 2, 300, 400, true, 8}));
  EXPECT_EQ(got.positions, 3u);
  EXPECT_EQ(got.stale_positions, 0u);
  EXPECT_EQ(got.shape_requests, 1u);  // shape 7 only: 8 came before it was named

  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[7].rgba, arrow);
  EXPECT_EQ(shapes[7].width, 32);
  EXPECT_EQ(shapes[7].height, 32);
  EXPECT_EQ(shapes[7].hot_x, 5);
  EXPECT_EQ(shapes[7].hot_y, 9);
  EXPECT_EQ(shapes[8].rgba, beam);
  EXPECT_EQ(shapes[8].width, 3);
  EXPECT_EQ(shapes[8].height, 2);
  EXPECT_EQ(got.shape_pieces, 6u);  // five of the 4096-byte arrow, one of the beam

  ASSERT_TRUE(got.colours);
  EXPECT_EQ(got.colours->stream, 0);
  EXPECT_EQ(got.colours->width, 16);
  EXPECT_EQ(got.colours->height, 9);
  EXPECT_EQ(got.colours->rgb, grid);
  EXPECT_EQ(got.focus_messages, 2u);
  EXPECT_EQ(got.text_focus, false);

  // The report carries the newest of each.
  const std::string json = summary_json(*summary);
  EXPECT_NE(json.find("\"cursor\":{\"sequence\":" + std::to_string(first + 2) +
                      ",\"stream\":2,\"x\":300,\"y\":400,\"visible\":true,\"shape\":8}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"text_focus\":false"), std::string::npos);
  EXPECT_NE(format_summary(*summary).find("text focus: 2 messages, last: not focused"),
            std::string::npos);
}

TEST_F(Extras, StatisticsEverySecondWhileTheSessionCarriesOn) {
  peer::Headset hs(keys_, host());
  ConnectOptions o;
  o.duration = 2500 * kMillis;
  // Input after the first statistics still reaches the application, in order.
  o.input = *parse_input_line("wait 1500; text s");
  auto session = std::async(std::launch::async, [&] { return run_session(hs, host_key_, o); });
  ASSERT_TRUE(next(LINK_EVENT_CONNECTED));
  const auto text = next(LINK_EVENT_TEXT);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->code, uint32_t{'s'});
  // The session ends only with the simulator's own bye.
  const auto ended = next(LINK_EVENT_DISCONNECTED);
  ASSERT_TRUE(ended);
  EXPECT_STREQ(ended->text, "bye");
  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;
  EXPECT_GE(summary->statistics_sent, 2u);
  EXPECT_TRUE(summary->inputs_acked);
  EXPECT_FALSE(summary->ended_by_host);
  EXPECT_NE(summary_json(*summary).find("\"statistics_sent\":"), std::string::npos);
}

TEST_F(Extras, SharerTicketLetsAFriendWatchFramesByteForByte) {
  link_enable_guests(h_, "h264", 1280, 720, 30, 6000, 0, 0);
  peer::Friend guest(Keypair::generate(), host());

  // The sharer: offers the ticket and stays until the friend has seen everything.
  peer::Headset sharer(keys_, host());
  TicketOffer offer;
  offer.id = random_ticket_id();
  offer.friend_key = guest.keys().public_key;
  offer.cands = "h:" + guest.local().text();
  offer.name = "Ana";
  std::atomic<bool> listed{false}, stop_sharing{false};
  ConnectOptions share;
  share.duration = 30 * kSeconds;
  share.ticket = offer;
  share.on_friend_state = [&](const FriendState& st) {
    for (const auto& r : st.rows) listed = listed || r.id == offer.id;
  };
  share.stop = [&] { return stop_sharing.load(); };
  auto sharing =
      std::async(std::launch::async, [&] { return run_session(sharer, host_key_, share); });
  ASSERT_TRUE(next(LINK_EVENT_CONNECTED));
  ASSERT_TRUE(eventually([&] { return listed.load(); }));

  // The friend, with what the sharer would hand it as text.
  auto ticket = parse_ticket_text(ticket_text({offer.id, host_key_}));
  ASSERT_TRUE(ticket);
  std::mutex mu;
  std::vector<CompleteFrame> frames;
  ConnectOptions watch;
  watch.hello = hello_record("", kDefaultFriendHello);
  watch.duration = 30 * kSeconds;  // a bound; the host ends it when the sharer stops
  watch.out_dir = folder_ / "friend";
  watch.on_frame = [&](const CompleteFrame& f) {
    std::lock_guard lock(mu);
    frames.push_back(f);
  };
  auto watching = std::async(std::launch::async, [&] { return run_join(guest, *ticket, watch); });
  const auto joined = next(LINK_EVENT_FRIENDS_CHANGED);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->a, 1);
  EXPECT_STREQ(joined->text, "Ana");

  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> sent;
  for (const std::size_t size : {std::size_t{1}, std::size_t{1150}, std::size_t{5000},
                                 std::size_t{300000}, std::size_t{64}}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const auto n = static_cast<int32_t>(sent.size());
    ASSERT_EQ(link_send_guest_frame(h_, n, n == 0 ? 1 : 0, link_now_us(), data.data(), data.size()),
              1);
    sent.push_back(std::move(data));
    // One at a time: the queue is short and refuses rather than waits.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return frames.size() == sent.size();
    })) << "frame "
        << n;
  }
  link_send_cursor(h_, 0, 1, 2, 1, 0);  // friends follow the cursor of stream 0 too
  stop_sharing = true;

  auto shared = sharing.get();
  ASSERT_TRUE(shared) << shared.error().what;
  auto watched = watching.get();
  ASSERT_TRUE(watched) << watched.error().what;
  ASSERT_EQ(frames.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(frames[i].number, i);
    EXPECT_EQ(frames[i].stream, 0);
    EXPECT_EQ(frames[i].bytes, sent[i]) << "frame " << i;
  }
  EXPECT_TRUE(watched->as_friend);
  EXPECT_EQ(watched->codec, "h264");
  EXPECT_EQ(watched->frames_written, sent.size());
  EXPECT_TRUE(std::filesystem::file_size(folder_ / "friend" / "stream0.h264") > 0);
  EXPECT_EQ(watched->overlays.positions, 1u);
  EXPECT_TRUE(watched->ended_by_host);  // the sharer's end of sharing reached the friend

  EXPECT_TRUE(shared->sharing.listed);
  EXPECT_TRUE(shared->sharing.watched);
  EXPECT_EQ(shared->sharing.limit, 3);
  const auto left = next(LINK_EVENT_FRIENDS_CHANGED);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->a, 0);
}

}  // namespace
}  // namespace raze::sim
