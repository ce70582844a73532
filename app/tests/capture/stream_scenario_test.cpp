// The screen stream end to end: the application on the simulated backend with its real engine,
// and the headset simulator on loopback. Frames delivered to the simulated capture go through the
// simulated encoder, whose access units must arrive whole; the headset's request for a key frame
// must bring one; the colour grid and the sound must arrive too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "capture/capture_stream.h"
#include "crypto/keypair.h"
#include "lib/records.h"
#include "log_recorder.h"
#include "loopback_stun.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"
#include "session.h"
#include "shell/app.h"
#include "sim_platform.h"

namespace raze::app::test {
namespace {

using platform::sim::SimPicture;

class StreamScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    raze::test::use_loopback_stun();
    dir_ = std::filesystem::temp_directory_path() /
           ("raze-stream-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    sim_.session.dir = dir_;
    sim_.displays.set({{5, {0, 0, 640, 360}, 640, 360, 60}}, 5);
    sim_.capture.content = {true, "", {5}};
    // The headset is paired already.
    std::ofstream(dir_ / "paired.txt") << to_hex(keys_.public_key) << "\tQuest\t2024-05-06\n";
  }
  void TearDown() override {
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  bool launch() {
    for (int tries = 0; tries < 5; ++tries) {
      AppOptions options;
      options.port = port_ = peer::free_udp_port();
      options.logToFiles = false;  // the test's own output must stay where it is
      app_ = std::make_unique<App>(platform_, options, makeScreenStreams(platform_));
      if (app_->launch()) return true;
    }
    return false;
  }

  crypto::Key hostKey() const {
    std::ifstream file(dir_ / "host.key");
    std::stringstream text;
    text << file.rdbuf();
    const auto keys = parse_key_file(text.str());
    return keys ? keys->public_key : crypto::Key{};
  }

  // Runs the application's main loop for a while of wall time.
  void pump(double seconds) {
    sim_.loop.runUntil([] { return false; }, seconds);
  }

  LogRecorder log_;
  platform::sim::SimPlatform sim_;
  platform::Platform platform_ = sim_.platform();
  Keypair keys_ = Keypair::generate();
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  std::unique_ptr<App> app_;
};

TEST_F(StreamScenario, FramesKeyFramesColoursAndSoundReachTheHeadset) {
  ASSERT_TRUE(launch());
  // The first frame comes out without the key it was asked for: the headset has to ask.
  sim_.encoders.withholdKeys(1);
  sim_.encoders.setPayload(3000);  // several shards a frame

  std::mutex mutex;
  std::vector<sim::CompleteFrame> frames;
  std::optional<sim::ColourGrid> grid;
  size_t soundSamples = 0;
  std::atomic<bool> leave{false};
  sim::ConnectOptions o;
  o.hello = "kbps=8000;fps=30;audio=1;screen=0;codec=h264";
  o.duration = 30 * kSeconds;  // a bound; the test ends it
  o.stop = [&] { return leave.load(); };
  o.on_frame = [&](const sim::CompleteFrame& f) {
    std::lock_guard lock(mutex);
    frames.push_back(f);
  };
  o.on_overlay = [&](sim::OverlayKind kind, const sim::OverlaySummary& s) {
    std::lock_guard lock(mutex);
    if (kind == sim::OverlayKind::Colours) grid = s.colours;
  };
  o.on_sound = [&](std::span<const float> pcm) {
    std::lock_guard lock(mutex);
    soundSamples += pcm.size();
  };
  peer::Headset headset(keys_, *Address::parse("127.0.0.1", port_));
  const auto key = hostKey();
  auto session = std::async(std::launch::async, [&] { return sim::run_session(headset, key, o); });

  ASSERT_TRUE(sim_.loop.runUntil([&] { return sim_.capture.latest() != nullptr; }));
  const auto run = sim_.capture.latest();
  EXPECT_EQ(run->threadName, "link-stream-0");
  EXPECT_EQ(log_.starting("stream 0: H.264 640x360 @30, ").size(), 1u);

  // Red frames every 40 ms or so, with a 10 ms block of a 440 Hz tone every 10 ms.
  const auto red = SimPicture::filled(640, 360, 63, 102, 240);
  std::vector<float> tone(960);
  for (size_t i = 0; i < 480; ++i) {
    tone[2 * i] = tone[2 * i + 1] =
        0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 2 * M_PI * 440 / 48000));
  }
  auto enough = [&] {
    std::lock_guard lock(mutex);
    const bool requestedKey = std::any_of(frames.begin(), frames.end(), [](const auto& f) {
      return f.number > 1 && (f.flags & 1) != 0;
    });
    return requestedKey && frames.size() >= 6 && grid && soundSamples > 0;
  };
  for (int i = 0; i < 250 && !enough(); ++i) {
    run->deliver(red.frame(link_now_us()));
    for (int b = 0; b < 4; ++b) {
      sim_.sound.deliver(tone.data(), 480, link_now_us());
      pump(0.01);
    }
  }
  ASSERT_TRUE(enough());
  EXPECT_GE(run->completeWanted(), 1);  // the key request asked the capture for a whole frame

  // Every frame is exactly what the encoder made under its number.
  std::vector<std::vector<uint8_t>> made;
  for (const auto& e : sim_.encoders.encodes()) {
    if (e.out) made.push_back(e.out->annexB);
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(frames[0].number, 1u);
    EXPECT_EQ(frames[0].flags & 1, 0);
    for (const auto& f : frames) {
      ASSERT_LE(f.number, made.size());
      EXPECT_EQ(f.bytes, made[f.number - 1]) << f.number;
      if ((f.flags & 1) != 0) {
        const std::vector<uint8_t> sps{0, 0, 0, 1, 0x67};
        EXPECT_TRUE(std::equal(sps.begin(), sps.end(), f.bytes.begin())) << f.number;
      }
    }
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rgb.size(), 432u);
    for (size_t i = 0; i < grid->rgb.size(); i += 3) {
      ASSERT_EQ(grid->rgb[i], 255);
      ASSERT_EQ(grid->rgb[i + 1], 0);
      ASSERT_EQ(grid->rgb[i + 2], 0);
    }
  }

  leave = true;
  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;
  EXPECT_GE(summary->key_requests, 1u);
  EXPECT_GT(summary->sound.decoded, 0u);
  EXPECT_EQ(summary->codec, "h264");
  ASSERT_TRUE(sim_.loop.runUntil([&] { return !app_->sharing(); }));
  EXPECT_TRUE(run->stopped());
  EXPECT_FALSE(sim_.sound.running());
}

}  // namespace
}  // namespace raze::app::test
