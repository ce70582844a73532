// One 10 ms sound packet through link_send_audio on an established loopback session: Opus
// encoding, the message, sealing and the socket send. A headset thread drains what arrives
// and pings so the session never times out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "lib/records.h"
#include "link_host.h"
#include "proto/wire.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"

namespace {

using raze::peer::Headset;

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const char text[] = "w=1920;h=1080;screens=1";
  const auto n = std::min<intptr_t>(cap, static_cast<intptr_t>(sizeof text - 1));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

struct Engine {
  std::filesystem::path folder;
  LinkHost* h = nullptr;
  std::unique_ptr<Headset> headset;

  explicit Engine(const std::string& hello) {
    folder = std::filesystem::temp_directory_path() /
             ("raze-sound-send-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const raze::Keypair keys = raze::Keypair::generate();
    std::ofstream(folder / "paired.txt") << raze::to_hex(keys.public_key) << "\tBench\t\n";
    uint16_t port = 0;
    for (int tries = 0; tries < 5 && !h; ++tries) {
      port = raze::peer::free_udp_port();
      h = link_host_start(port, folder.c_str(), describe, nullptr);
    }
    if (!h) return;
    headset = std::make_unique<Headset>(keys, *raze::Address::parse("127.0.0.1", port));
    const auto identity = headset->identify(1);
    if (!identity || !headset->connect(7, identity->key, hello)) return;
    LinkEvent ev{};
    for (int i = 0; i < 10 && link_next_event(h, 2000, &ev) == 1; ++i) {
      if (ev.kind == LINK_EVENT_CONNECTED) {
        connected = true;
        break;
      }
    }
  }
  ~Engine() {
    if (h) link_host_free(h);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  bool connected = false;
};

// 10 ms of a 440 Hz tone, stereo interleaved.
std::vector<float> tone() {
  std::vector<float> pcm(2 * 480);
  for (std::size_t i = 0; i < 480; ++i) {
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
  }
  return pcm;
}

void BM_SoundPacketSent(benchmark::State& state) {
  Engine engine("audio=1;abr=128");
  if (!engine.connected) {
    state.SkipWithError("no session");
    return;
  }
  std::atomic<bool> done{false};
  std::atomic<uint64_t> arrived{0};
  std::thread drain([&] {
    const uint8_t ping[9] = {raze::wire::kPing};
    for (int round = 0; !done && round < 1'000'000; ++round) {
      if (round % 200 == 0) engine.headset->send(ping);
      if (auto d = engine.headset->socket().recv(5); d && (*d)[0] == raze::wire::kSession)
        ++arrived;
    }
  });

  const std::vector<float> pcm = tone();
  uint64_t t = link_now_us();
  for (auto _ : state) {
    link_send_audio(engine.h, pcm.data(), 480, t);
    t += 10'000;
  }
  done = true;
  drain.join();
  state.counters["arrived"] = static_cast<double>(arrived.load());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoundPacketSent)->Unit(benchmark::kMicrosecond);

// The same packet when the headset has left: encoding and the message only, for comparison.
// The Disconnected event is left undrained so the library keeps its sound state.
void BM_SoundPacketNoSession(benchmark::State& state) {
  Engine engine("audio=1;abr=128");
  if (!engine.connected) {
    state.SkipWithError("no session");
    return;
  }
  const uint8_t bye[1] = {raze::wire::kBye};
  engine.headset->send(bye);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const std::vector<float> pcm = tone();
  uint64_t t = link_now_us();
  for (auto _ : state) {
    link_send_audio(engine.h, pcm.data(), 480, t);
    t += 10'000;
  }
  state.counters["arrived"] = static_cast<double>(engine.headset->socket().drain(50).size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoundPacketNoSession)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
