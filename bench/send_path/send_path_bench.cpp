// Sender cost of video frames on an established loopback session: 300,000-byte frames at 15 %
// parity, unpaced, through link_send_frame with each way of handing datagrams to the socket,
// and the very same sealed datagrams through a plain per-datagram sendto loop. A headset
// thread drains what arrives (and pings, so the session stays up).
//
// Usage: send_path_bench [frames per round, default 200]

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "crypto/transport.h"
#include "fec/cut.h"
#include "fec/video_shard.h"
#include "host/udp_socket.h"
#include "lib/records.h"
#include "link_host.h"
#include "proto/wire.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"

// Heap allocations made by the sending thread while it is being measured.
namespace {
thread_local bool t_counting = false;
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using raze::peer::Headset;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kFrameBytes = 300000;
constexpr int kRounds = 3;

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double wall_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The headset's end on a socket of its own, so draining costs little: the session follows the
// headset there as soon as a sealed ping arrives from it. Drains datagrams in batches, keeps
// the next frame's sealed datagrams when asked, and pings every second.
class Receiver {
 public:
  Receiver(Headset& headset, raze::UdpSocket socket)
      : headset_(headset), socket_(std::move(socket)) {
    ping();
    thread_ = std::thread([this] { run(); });
  }
  ~Receiver() {
    stop_ = true;
    thread_.join();
  }
  const raze::UdpSocket& socket() const { return socket_; }
  // Keeps the video datagrams among the next ones that arrive, up to `count`.
  void capture(std::size_t count) {
    std::lock_guard lock(mutex_);
    captured_.clear();
    want_ = count;
  }
  std::vector<Bytes> captured() {
    std::lock_guard lock(mutex_);
    return captured_;
  }
  uint64_t datagrams() const { return datagrams_; }

 private:
  void ping() {
    const uint8_t message[9] = {raze::wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes sealed = headset_.seal(message);
    socket_.send_to(sealed, headset_.host());
    last_ping_ = wall_us();
  }

  void run() {
    constexpr unsigned kBatch = 64;
    std::vector<uint8_t> buffers(kBatch * 2048);
    std::array<mmsghdr, kBatch> msgs{};
    std::array<iovec, kBatch> iovs{};
    for (unsigned i = 0; i < kBatch; ++i) {
      iovs[i] = {buffers.data() + i * 2048, 2048};
      msgs[i].msg_hdr.msg_iov = &iovs[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    while (!stop_) {
      if (wall_us() - last_ping_ > 1e6) ping();
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int n = ::recvmmsg(socket_.fd(), msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (n <= 0) continue;
      datagrams_ += static_cast<uint64_t>(n);
      std::lock_guard lock(mutex_);
      for (int i = 0; i < n && captured_.size() < want_; ++i) {
        const uint8_t* d = buffers.data() + static_cast<std::size_t>(i) * 2048;
        const std::size_t len = msgs[static_cast<std::size_t>(i)].msg_len;
        // Video datagrams only: a ping reply is far shorter than a shard header.
        if (len > raze::wire::kSessionHeader + 44 + 16) captured_.emplace_back(d, d + len);
      }
    }
  }

  Headset& headset_;
  raze::UdpSocket socket_;
  double last_ping_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> datagrams_{0};
  std::mutex mutex_;
  std::vector<Bytes> captured_;
  std::size_t want_ = 0;
  std::thread thread_;
};

struct Figures {
  double mbps = 0;
  double cpu_us_per_frame = 0;
  double allocs_per_frame = 0;
};

Figures median(std::vector<Figures> runs) {
  const auto mid = [&](auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {mid(&Figures::mbps), mid(&Figures::cpu_us_per_frame), mid(&Figures::allocs_per_frame)};
}

Figures engine_round(LinkHost* h, const Bytes& frame, int frames, uint32_t& number) {
  uint64_t bytes = 0;
  g_allocations = 0;
  const double cpu0 = thread_cpu_us(), wall0 = wall_us();
  t_counting = true;
  for (int i = 0; i < frames; ++i) {
    // Frame numbers that are multiples of 4 are bursts anyway; this stream has no pacing.
    bytes += link_send_frame(h, 0, ++number, 0, 0, frame.data(), frame.size());
  }
  t_counting = false;
  const double cpu = thread_cpu_us() - cpu0, wall = wall_us() - wall0;
  return {static_cast<double>(bytes) * 8 / wall, cpu / frames,
          static_cast<double>(g_allocations.load()) / frames};
}

Figures raw_round(int fd, const raze::Address& to, const std::vector<Bytes>& datagrams,
                  int frames) {
  uint64_t bytes = 0;
  const raze::Address dest = to.as_v6();
  const double cpu0 = thread_cpu_us(), wall0 = wall_us();
  for (int i = 0; i < frames; ++i) {
    for (const Bytes& d : datagrams) {
      const ssize_t n = ::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, dest.sa(), dest.len());
      if (n > 0) bytes += static_cast<uint64_t>(n);
    }
  }
  const double cpu = thread_cpu_us() - cpu0, wall = wall_us() - wall0;
  return {static_cast<double>(bytes) * 8 / wall, cpu / frames, 0};
}

// The work before the socket, alone: cutting with parity, and sealing every shard.
struct Breakdown {
  double fec_us = 0;
  double seal_us = 0;
};

Breakdown breakdown(const Bytes& frame, int frames) {
  raze::fec::FrameCut cut;
  raze::fec::encode_into(frame, 15, cut);
  double cpu0 = thread_cpu_us();
  for (int i = 0; i < frames; ++i) raze::fec::encode_into(frame, 15, cut);
  const double fec = (thread_cpu_us() - cpu0) / frames;

  raze::Transport transport(raze::TransportKeys{});
  Bytes plain(raze::VideoShard::kHeaderSize + 1146, 1);
  Bytes out;
  out.reserve(2048);
  std::size_t shards = 0;
  for (std::size_t b = 0; b < cut.block_count(); ++b) {
    shards += std::size_t{cut.block(b).data} + cut.block(b).parity;
  }
  cpu0 = thread_cpu_us();
  for (int i = 0; i < frames; ++i) {
    for (std::size_t s = 0; s < shards; ++s) {
      out.clear();
      out.resize(raze::wire::kSessionHeader);
      transport.seal(plain, out);
    }
  }
  return {fec, (thread_cpu_us() - cpu0) / frames};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  const auto folder = std::filesystem::temp_directory_path() /
                      ("raze-send-path-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  raze::Keypair keys = raze::Keypair::generate();
  {
    std::ofstream paired(folder / "paired.txt");
    paired << raze::to_hex(keys.public_key) << "\tBench\t2026-01-01\n";
  }
  LinkHost* h = nullptr;
  uint16_t port = 0;
  for (int tries = 0; tries < 5 && !h; ++tries) {
    port = raze::peer::free_udp_port();
    h = link_host_start(port, folder.c_str(), nullptr, nullptr);
  }
  if (!h) {
    std::fprintf(stderr, "engine did not start\n");
    return 1;
  }
  int status = 1;
  {
    Headset headset(keys, *raze::Address::parse("127.0.0.1", port));
    const auto identity = headset.identify(1);
    LinkEvent ev{};
    bool connected = identity && headset.connect(0xBE7C, identity->key, "fec=15");
    for (int i = 0; connected && i < 10; ++i) {
      if (link_next_event(h, 2000, &ev) == 1 && ev.kind == LINK_EVENT_CONNECTED) break;
    }
    if (!connected || ev.kind != LINK_EVENT_CONNECTED) {
      std::fprintf(stderr, "headset did not connect\n");
    } else {
      auto drain_socket = raze::udp_socket(*raze::Address::parse("::", 0));
      if (!drain_socket) {
        std::fprintf(stderr, "no socket for the headset's end\n");
        link_host_free(h);
        return 1;
      }
      Receiver receiver(headset, std::move(*drain_socket));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the session moves over
      Bytes frame(kFrameBytes);
      for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
      uint32_t number = 0;

      // One frame to learn its sealed datagrams (and warm the coder cache and buffers).
      receiver.capture(100000);
      const uint64_t frame_wire = link_send_frame(h, 0, ++number, 0, 0, frame.data(), frame.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::vector<Bytes> datagrams = receiver.captured();
      receiver.capture(0);
      uint64_t captured_bytes = 0;
      for (const Bytes& d : datagrams) captured_bytes += d.size();

      auto raw_socket = raze::udp_socket(*raze::Address::parse("::", 0));
      const raze::Address to = *raze::Address::parse("127.0.0.1", receiver.socket().local_port());

      struct Mode {
        const char* name;
        raze::SendMode mode;
        std::vector<Figures> runs;
      };
      Mode modes[] = {{"engine, one sendto per shard", raze::SendMode::Single, {}},
                      {"engine, sendmmsg runs", raze::SendMode::Mmsg, {}},
                      {"engine, segmented (GSO) runs", raze::SendMode::Gso, {}}};
      std::vector<Figures> raw_runs;
      for (int round = 0; round < kRounds; ++round) {
        if (raw_socket) raw_runs.push_back(raw_round(raw_socket->fd(), to, datagrams, frames));
        for (Mode& m : modes) {
          raze::set_send_mode(m.mode);
          engine_round(h, frame, 5, number);  // settle after the switch
          m.runs.push_back(engine_round(h, frame, frames, number));
        }
      }
      raze::set_send_mode(raze::SendMode::Gso);

      const Figures raw = median(raw_runs);
      const double shards = static_cast<double>(datagrams.size());
      std::printf(
          "send path: %d frames x %d rounds (median shown), %zu-byte frames, 15 %% parity, "
          "unpaced, loopback\n",
          frames, kRounds, kFrameBytes);
      std::printf("datagrams per frame: %zu, %llu bytes on the wire (engine reported %llu)\n",
                  datagrams.size(), static_cast<unsigned long long>(captured_bytes),
                  static_cast<unsigned long long>(frame_wire));
      std::printf("%-32s %10s %14s %13s %13s %9s %9s\n", "path", "Mbit/s", "cpu us/frame",
                  "allocs/frame", "allocs/shard", "vs raw", "cpu raw/x");
      std::printf("%-32s %10.0f %14.1f %13s %13s %9s %9s\n", "raw sendto loop, same datagrams",
                  raw.mbps, raw.cpu_us_per_frame, "-", "-", "1.00", "1.00");
      for (const Mode& m : modes) {
        const Figures f = median(m.runs);
        std::printf("%-32s %10.0f %14.1f %13.2f %13.4f %9.2f %9.2f\n", m.name, f.mbps,
                    f.cpu_us_per_frame, f.allocs_per_frame, f.allocs_per_frame / shards,
                    f.mbps / raw.mbps, raw.cpu_us_per_frame / f.cpu_us_per_frame);
      }
      const Breakdown parts = breakdown(frame, frames);
      std::printf("engine work alone: cut with parity %.1f us/frame, sealing %.1f us/frame\n",
                  parts.fec_us, parts.seal_us);
      // What is left of each path's CPU once that work is taken out: the socket hand-off.
      for (const Mode& m : modes) {
        const double socket_us = median(m.runs).cpu_us_per_frame - parts.fec_us - parts.seal_us;
        std::printf("socket hand-off, %-28s %8.1f us/frame, raw loop / this = %.2f\n", m.name,
                    socket_us, raw.cpu_us_per_frame / socket_us);
      }
      std::printf("receiver saw %llu datagrams\n",
                  static_cast<unsigned long long>(receiver.datagrams()));
      status = datagrams.empty() ? 1 : 0;
    }
  }
  link_host_free(h);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
