// The simulator against a real engine over loopback, driven through the C interface as an
// application would: pairing answered from the event, then a session with video frames whose
// shards are partly thrown away and rebuilt, sound, and input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "link_host.h"
#include "pairing.h"
#include "session.h"
#include "peer/udp_peer.h"

namespace raze::sim {
namespace {

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const char text[] = "w=1280;h=720;codec=h264;streams=1";
  const auto n = std::min<intptr_t>(cap - 1, static_cast<intptr_t>(sizeof text - 1));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

// The next event of `kind` within `wait_ms`, others passed to `other`.
template <class F>
std::optional<LinkEvent> wait_for(LinkHost* h, int32_t kind, int wait_ms, F&& other) {
  const Micros until = now_us() + static_cast<Micros>(wait_ms) * kMillis;
  while (now_us() < until) {
    LinkEvent ev{};
    if (link_next_event(h, 50, &ev) != 1) continue;
    if (ev.kind == kind) return ev;
    other(ev);
  }
  return std::nullopt;
}

// Strength of `hz` in the samples of one channel.
double component(const std::vector<float>& x, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / 48000;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(x.size());
}

class EngineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("raze-sim-e2e-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    for (int tries = 0; tries < 5 && !h_; ++tries) {
      port_ = peer::free_udp_port();
      h_ = link_host_start(port_, (folder_ / "host").c_str(), describe, nullptr);
    }
    ASSERT_NE(h_, nullptr);
    link_set_name(h_, "Test PC");
  }
  void TearDown() override {
    if (h_) link_host_free(h_);
    std::filesystem::remove_all(folder_);
  }

  LinkHost* h_ = nullptr;
  uint16_t port_ = 0;
  std::filesystem::path folder_;
};

TEST_F(EngineE2E, PairsThenReceivesRebuiltFramesSoundAndSendsInput) {
  peer::Headset hs(Keypair::generate(), *Address::parse("127.0.0.1", port_));

  // Identity, and the other-version answer.
  auto id = identify(hs);
  ASSERT_TRUE(id);
  EXPECT_FALSE(id->other_version);
  EXPECT_EQ(id->name, "Test PC");
  auto other = identify(hs, 2);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->other_version);

  // Pairing: the code the headset computes is the one the application is shown.
  std::atomic<uint32_t> headset_code{0};
  auto pairing = std::async(std::launch::async, [&] {
    return pair(hs, "Sim", 5 * kSeconds, [&](uint32_t code) { headset_code = code; });
  });
  const auto request = wait_for(h_, LINK_EVENT_PAIRING_REQUEST, 5000, [](const LinkEvent&) {});
  ASSERT_TRUE(request);
  EXPECT_STREQ(request->text, "Sim");
  link_pair_answer(h_, request->pairing_id, 1);
  auto paired = pairing.get();
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->answer, PairAnswer::Accepted);
  EXPECT_EQ(paired->code, request->code);
  EXPECT_EQ(headset_code.load(), request->code);
  EXPECT_EQ(paired->host_key, id->key);

  // The session: 20 % parity, a tenth of the shards thrown away.
  std::mutex mu;
  std::vector<CompleteFrame> frames;
  std::vector<float> left;
  ConnectOptions o;
  o.hello = hello_record("fec=20;adapt=0;audio=1");
  o.duration = 2 * kSeconds;
  o.drop = 0.1;
  o.seed = 42;
  o.out_dir = folder_ / "out";
  o.input = *parse_input_line("text ok; key 40; wheel 2 0");
  o.on_frame = [&](const CompleteFrame& f) {
    std::lock_guard lock(mu);
    frames.push_back(f);
  };
  o.on_sound = [&](std::span<const float> pcm) {
    for (std::size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i]);
  };
  auto session = std::async(std::launch::async, [&] { return run_session(hs, id->key, o); });
  ASSERT_TRUE(wait_for(h_, LINK_EVENT_CONNECTED, 3000, [](const LinkEvent&) {}));

  // The application's side: frames of several sizes (one of two blocks) and a 1 kHz tone.
  std::map<uint32_t, std::vector<uint8_t>> sent;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::mt19937 rng(7);
    const std::size_t sizes[] = {900, 4000, 12000, 30000, 300000};
    std::vector<float> tone(960);
    uint64_t sample = 0;
    const Micros start = link_now_us();
    for (uint32_t n = 1; n <= 60 && !stop; ++n) {
      std::vector<uint8_t> f(sizes[n % std::size(sizes)]);
      for (auto& b : f) b = static_cast<uint8_t>(rng());
      {
        std::lock_guard lock(mu);
        sent[n] = f;
      }
      link_send_frame(h_, 0, n, n % 10 == 1 ? 1 : 0, link_now_us(), f.data(), f.size());
      for (int k = 0; k < 2; ++k, sample += 480) {  // 20 ms of sound per frame
        for (std::size_t i = 0; i < 480; ++i) {
          const auto v =
              static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 *
                                                static_cast<double>(sample + i) / 48000));
          tone[2 * i] = tone[2 * i + 1] = v;
        }
        link_send_audio(h_, tone.data(), 480, start + sample * 1000000 / 48000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  // Meanwhile the events: input in order, and key-frame requests for what could not be rebuilt.
  std::vector<LinkEvent> input;
  int key_requests = 0;
  wait_for(h_, LINK_EVENT_DISCONNECTED, 6000, [&](const LinkEvent& ev) {
    if (ev.kind == LINK_EVENT_KEY_FRAME_REQUEST) ++key_requests;
    if (ev.kind >= LINK_EVENT_KEY && ev.kind <= LINK_EVENT_OPTION) input.push_back(ev);
  });
  stop = true;
  sender.join();
  auto summary = session.get();
  ASSERT_TRUE(summary) << summary.error().what;

  // Every frame that completed is byte for byte the one sent, parity repairs included.
  ASSERT_GE(frames.size(), 40u);
  uint64_t rebuilt = 0;
  for (const auto& f : frames) {
    ASSERT_TRUE(sent.count(f.number));
    EXPECT_EQ(f.bytes, sent[f.number]) << "frame " << f.number;
    if (f.rebuilt_shards > 0) ++rebuilt;
  }
  EXPECT_GT(rebuilt, 10u);
  EXPECT_EQ(summary->frames_complete, frames.size());
  EXPECT_EQ(summary->frames_rebuilt, rebuilt);
  EXPECT_GT(summary->shards_dropped, 0u);
  EXPECT_EQ(static_cast<uint64_t>(key_requests), summary->key_requests);
  EXPECT_GT(summary->latency_p50_ms, 0);
  EXPECT_LT(summary->latency_p50_ms, 500);
  EXPECT_TRUE(std::filesystem::file_size(folder_ / "out" / "stream0.h264") > 0);

  // Sound: decoded to the tone that was sent.
  // Bounds loose enough for a sanitizer build on a busy machine: 0.3 s of sound at least.
  EXPECT_GT(summary->sound.decoded, 30u);
  ASSERT_GT(left.size(), 14400u);
  const std::vector<float> middle(left.begin() + 4800, left.begin() + 14400);
  EXPECT_GT(component(middle, 1000), 10 * component(middle, 1500));
  EXPECT_TRUE(std::filesystem::file_size(folder_ / "out" / "sound.wav") > 44);

  // Input, once each and in order.
  ASSERT_EQ(input.size(), 5u);
  EXPECT_EQ(input[0].kind, LINK_EVENT_TEXT);
  EXPECT_EQ(input[0].code, uint32_t{'o'});
  EXPECT_EQ(input[1].code, uint32_t{'k'});
  EXPECT_EQ(input[2].kind, LINK_EVENT_KEY);
  EXPECT_EQ(input[2].b, 1);
  EXPECT_EQ(input[3].b, 0);
  EXPECT_EQ(input[4].kind, LINK_EVENT_WHEEL);
  EXPECT_EQ(input[4].a, 2);
  EXPECT_TRUE(summary->inputs_acked);
}

}  // namespace
}  // namespace raze::sim
