// The application end to end: its real engine on loopback, a simulated headset that pairs
// through the application's question, connects, drives the input, watches the pointer and
// leaves; every platform call lands on the simulated backend.

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

#include "app_fixture.h"
#include "crypto/keypair.h"
#include "input_script.h"
#include "loopback_stun.h"
#include "pairing.h"
#include "session.h"

namespace raze::app::test {
namespace {

using sim::OverlayKind;

class Scenario : public AppFixture {
 protected:
  void SetUp() override {
    raze::test::use_loopback_stun();
    AppFixture::SetUp();
  }

  crypto::Key hostKey() {
    std::ifstream file(dir_ / "host.key");
    std::stringstream text;
    text << file.rdbuf();
    const auto keys = parse_key_file(text.str());
    EXPECT_TRUE(keys);
    return keys ? keys->public_key : crypto::Key{};
  }

  Address host() const { return *Address::parse("127.0.0.1", port_); }

  // The watch timer's ticks over `seconds` of the simulated clock.
  void watchFor(double seconds) { sim_.loop.advance(seconds); }
};

TEST_F(Scenario, APairingThatCannotBeSavedIsRefusedAndTheUserTold) {
  ASSERT_TRUE(launch());
  link_open_pairing(app_->core()->host(), 60);
  // The list cannot be written: a folder where its temporary file goes.
  std::filesystem::create_directories(dir_ / "paired.tmp" / "x");
  peer::Headset headset(Keypair::generate(), host());
  auto pairing = std::async(std::launch::async,
                            [&] { return sim::pair(headset, "Quest", 10 * kSeconds, nullptr); });
  ASSERT_TRUE(sim_.loop.runUntil([&] { return sim_.dialogs.questions.size() == 1; }));
  ASSERT_TRUE(sim_.dialogs.answer(true));
  auto paired = pairing.get();
  ASSERT_TRUE(paired) << paired.error().what;
  EXPECT_EQ(paired->answer, sim::PairAnswer::Refused);  // never told it is paired
  EXPECT_TRUE(app_->core()->paired().empty());
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_NE(sim_.dialogs.notices[0].find("The headset could not be paired"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "paired.txt"));
}

TEST_F(Scenario, PairConnectDriveWatchAndLeave) {
  ASSERT_TRUE(launch());
  ASSERT_NE(app_->core(), nullptr);

  // Pairing: the request becomes a question; the user's yes reaches the headset.
  link_open_pairing(app_->core()->host(), 60);
  peer::Headset headset(Keypair::generate(), host());
  std::atomic<uint32_t> shownCode{0};
  auto pairing = std::async(std::launch::async, [&] {
    return sim::pair(headset, "Quest", 10 * kSeconds, [&](uint32_t code) { shownCode = code; });
  });
  ASSERT_TRUE(sim_.loop.runUntil([&] { return sim_.dialogs.questions.size() == 1; }));
  EXPECT_NE(sim_.dialogs.questions[0].details.find("Code: " + codeText(shownCode.load())),
            std::string::npos);
  ASSERT_TRUE(sim_.dialogs.answer(true));
  auto paired = pairing.get();
  ASSERT_TRUE(paired) << paired.error().what;
  EXPECT_EQ(paired->answer, sim::PairAnswer::Accepted);
  ASSERT_EQ(app_->core()->paired().size(), 1u);
  EXPECT_EQ(app_->core()->paired()[0].name, "Quest");

  // A session: input, the pointer's position and shape, then a bye.
  std::mutex mutex;
  std::vector<sim::CursorPosition> positions;
  std::vector<uint16_t> shapeSides;
  std::atomic<bool> leave{false};
  sim::ConnectOptions o;
  o.hello = "kbps=20000;screen=0;codec=h264";
  o.duration = 30 * kSeconds;  // a bound; the test ends it
  o.input = *sim::parse_input_line("key 30; point 65535 0; text é");
  o.on_overlay = [&](OverlayKind kind, const sim::OverlaySummary& s) {
    std::lock_guard lock(mutex);
    if (kind == OverlayKind::Position) positions.push_back(*s.cursor);
    if (kind == OverlayKind::ShapeComplete) shapeSides.push_back(s.shape->width);
  };
  o.stop = [&] { return leave.load(); };
  auto session =
      std::async(std::launch::async, [&] { return sim::run_session(headset, hostKey(), o); });

  ASSERT_TRUE(sim_.loop.runUntil([&] { return sim_.input.calls.size() >= 5; }));
  EXPECT_TRUE(logged("headset connected: " + o.hello));
  ASSERT_EQ(liveStreams(), 1u);
  EXPECT_EQ(streams_->streams[0].display, 9u);  // screen 0: the left display
  EXPECT_EQ(sim_.input.calls, (std::vector<std::string>{"release", "key 30 down", "key 30 up",
                                                        "move 1511,0", "text 233"}));

  auto positionCount = [&] {
    std::lock_guard lock(mutex);
    return positions.size();
  };
  // The right edge of the 1512-point display is the wire's 65535.
  sim_.cursor.at = platform::Point{1511, 0};
  sim_.cursor.shape = platform::CursorImage{258, 258, 1, 1, std::vector<uint8_t>(258 * 258 * 4)};
  watchFor(Watch::kInterval);
  ASSERT_TRUE(sim_.loop.runUntil([&] { return positionCount() == 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(positions[0].x, 65535);
    EXPECT_EQ(positions[0].y, 0);
    EXPECT_EQ(positions[0].shape, 0u);  // too large a shape was never sent
  }
  // Unmoved: not again within a second, then once.
  watchFor(0.9);
  sim_.loop.runUntil([] { return false; }, 0.3);
  EXPECT_EQ(positionCount(), 1u);
  watchFor(0.2);
  ASSERT_TRUE(sim_.loop.runUntil([&] { return positionCount() == 2; }));

  // A shape the headset can take goes out once, and the positions after it name it.
  sim_.cursor.shape = platform::CursorImage{256, 256, 3, 4, std::vector<uint8_t>(256 * 256 * 4, 9)};
  sim_.cursor.at = platform::Point{755.5, 0};
  watchFor(1.2);
  ASSERT_TRUE(sim_.loop.runUntil([&] {
    std::lock_guard lock(mutex);
    return shapeSides.size() == 1 && positions.back().x == 32767 && positions.back().shape == 1;
  }));
  EXPECT_EQ(shapeSides[0], 256);

  leave = true;
  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;
  EXPECT_EQ(summary->codec, "h264");
  ASSERT_TRUE(sim_.loop.runUntil([&] { return !app_->sharing(); }));
  EXPECT_EQ(liveStreams(), 0u);
  EXPECT_EQ(sim_.session.awakeHolds, 0);
  EXPECT_EQ(sim_.input.calls.back(), "release");

  app_->terminate();
  EXPECT_EQ(app_->core()->host(), nullptr);
}

}  // namespace
}  // namespace raze::app::test
