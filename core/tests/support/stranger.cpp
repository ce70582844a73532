#include "stranger.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "peer/udp_peer.h"
#include "proto/wire.h"

namespace raze::test {

using namespace std::chrono_literals;

void PrintTo(const Aimed& a, std::ostream* os) { *os << a.name; }

std::vector<uint8_t> frame_report(uint32_t frame, bool whole) {
  std::vector<uint8_t> m = {wire::kFrameReport, 0};
  MessageWriter(m).u32(frame).u64(1000 + frame).u64(2000 + frame).u8(whole ? 1 : 0);
  return m;
}

Reflected aim_from_stranger(
    const Aimed& aimed, const Address& engine,
    const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& seal,
    const std::function<void(const std::atomic<bool>& done)>& stream) {
  peer::UdpPeer stranger("127.0.0.9");
  std::atomic<bool> done{false};
  std::atomic<std::size_t> received{0};
  std::thread counter([&] {
    while (!done) {
      if (const auto d = stranger.recv(20)) received += d->size();
    }
  });
  std::thread streamer([&] { stream(done); });
  // The peer falls quiet, then speaks only from the stranger's address.
  std::this_thread::sleep_for(1200ms);
  Reflected out;
  for (uint32_t n = 0; n < 10; ++n) {
    const auto d = seal(aimed.message(n));
    stranger.send(d, engine);
    out.sent += d.size();
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(1000ms);
  done = true;
  streamer.join();
  counter.join();
  out.received = received.load();
  std::printf("%s from a stranger's address: %zu bytes sent, %zu reflected (%.1f x)\n", aimed.name,
              out.sent, out.received,
              static_cast<double>(out.received) / static_cast<double>(out.sent));
  return out;
}

}  // namespace raze::test
