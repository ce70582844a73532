// A paired headset keeps its session while the engine streams video to it and other loopback
// sockets flood the engine's port with junk, forged session messages and replays of the
// headset's own sealed datagrams.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "proto/wire.h"
#include "peer/udp_peer.h"

namespace raze::e2e {
namespace {

constexpr uint32_t kInputs = 300;  // input messages, one text event each
constexpr auto kFloodTime = milliseconds(8000);
constexpr auto kInputEvery = milliseconds(26);  // 300 inputs spread over the flood
constexpr auto kPingEvery = milliseconds(500);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// Datagrams per second the flooder aims at; a sanitizer build of the engine gets a quarter, so
// that the check is about hostile traffic, not about instrumented code keeping up.
constexpr double kFloodRate = kSanitized ? 5000 : 20000;
// Resident memory the flood may add. Sanitizer runtimes keep freed memory in quarantine
// (256 MiB by default), so there the bound only catches a runaway.
constexpr long kMemoryGrowth = kSanitized ? (512L << 20) : (64L << 20);
constexpr uint32_t kFirstCode = 0x4E00;  // text event n carries code kFirstCode + n
constexpr std::size_t kFrameBytes = 20000;

// Resident memory of this process, in bytes.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::vector<uint8_t> text_event(uint32_t code) {
  MessageWriter w;
  w.u8(static_cast<uint8_t>(InputEvent::Kind::Text)).u32(code);
  return w.take();
}

// Sealed datagrams the headset really sent, to be sent again later by the flooder.
struct Replays {
  struct Item {
    Clock::time_point due;
    std::vector<uint8_t> datagram;
    bool from_headset;  // from the headset's own socket, or from a flooder socket
  };
  std::mutex mutex;
  std::deque<Item> items;

  void add(Item item) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(item));
  }
  // The items that are due, taken out.
  std::vector<Item> take_due(Clock::time_point now) {
    std::lock_guard lock(mutex);
    std::vector<Item> out;
    for (auto it = items.begin(); it != items.end();) {
      if (it->due <= now) {
        out.push_back(std::move(*it));
        it = items.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  std::size_t left() {
    std::lock_guard lock(mutex);
    return items.size();
  }
};

TEST(Flood, StreamingSessionSurvivesHostileTraffic) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  ASSERT_TRUE(e.connect(hs, 0x5EED0001, "fps=60"));  // no adapt: the rate stays fixed
  const uint32_t session_id = hs.session_id();
  const Address target4 = e.v4(), target6 = e.v6();

  std::atomic<bool> stop_events{false}, stop_stream{false}, stop_flood{false};
  std::atomic<bool> flood_started{false}, flood_over{false};

  // Events, drained on a thread of their own.
  std::mutex events_mutex;
  std::vector<uint32_t> text_codes;
  std::vector<std::string> disconnects;
  int connects = 0, other_input = 0;
  std::thread events([&] {
    for (int i = 0; i < 100000 && !stop_events; ++i) {
      LinkEvent ev{};
      const int32_t got = link_next_event(e.h(), 100, &ev);
      if (got < 0) break;
      if (got == 0) continue;
      std::lock_guard lock(events_mutex);
      if (ev.kind == LINK_EVENT_TEXT) {
        text_codes.push_back(ev.code);
      } else if (ev.kind == LINK_EVENT_DISCONNECTED) {
        disconnects.emplace_back(ev.text);
      } else if (ev.kind == LINK_EVENT_CONNECTED) {
        ++connects;
      } else if (ev.kind >= LINK_EVENT_KEY && ev.kind <= LINK_EVENT_OPTION) {
        ++other_input;
      }
    }
  });

  // The host streams 20 kB frames at about 60 frames a second.
  std::atomic<uint64_t> frames{0}, frame_bytes_sent{0};
  std::thread streamer([&] {
    std::vector<uint8_t> data(kFrameBytes);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    auto due = Clock::now();
    for (uint32_t frame = 0; frame < 2000 && !stop_stream; ++frame) {
      data[0] = static_cast<uint8_t>(frame);
      frame_bytes_sent += link_send_frame(e.h(), 0, frame, frame % 60 == 0 ? 1 : 0, link_now_us(),
                                          data.data(), data.size());
      ++frames;
      due += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(due);
    }
  });

  // The headset: inputs resent until acknowledged, a ping every 500 ms, and a copy of each
  // first sending handed to the flooder for a replay.
  Replays replays;
  struct HeadsetFigures {
    uint32_t acked = 0;        // the host's latest "next expected"
    uint64_t input_sends = 0;  // input datagrams really sent (first sendings and resends)
    uint64_t acks = 0;         // acknowledgements received
    uint64_t video = 0;        // video shards received
    uint64_t byes = 0;
    std::map<uint64_t, int> pongs;  // ping stamp -> replies with that stamp
    uint64_t pings = 0;
    uint64_t max_pong_gap_ms = 0;  // longest wait between ping replies
  } hf;
  std::thread headset([&] {
    std::mt19937 rng(11);
    uint32_t next_new = 0;
    auto now = Clock::now();
    auto next_input = now, next_ping = now, last_resend = now, last_pong = now;
    uint32_t acked_at_resend = 0;
    const auto deadline = now + kFloodTime + milliseconds(6000);
    while (now < deadline && !(flood_over && hf.acked >= kInputs)) {
      now = Clock::now();
      if (flood_started && next_new < kInputs && now >= next_input && next_new - hf.acked < 64) {
        auto d = hs.seal(input(next_new, text_event(kFirstCode + next_new)));
        hs.socket().send(d, hs.host());
        ++hf.input_sends;
        replays.add({now + milliseconds(rng() % 1500), std::move(d), (next_new & 1) != 0});
        ++next_new;
        next_input += kInputEvery;
      }
      // Resend what is still unacknowledged when acknowledgements have stalled for 100 ms.
      if (hf.acked < next_new && now - last_resend >= milliseconds(100)) {
        if (hf.acked == acked_at_resend) {
          for (uint32_t seq = hf.acked; seq < next_new; ++seq) {
            hs.send(input(seq, text_event(kFirstCode + seq)));
            ++hf.input_sends;
          }
        }
        acked_at_resend = hf.acked;
        last_resend = now;
      }
      if (now >= next_ping) {
        auto d = hs.seal(ping(++hf.pings));
        hs.socket().send(d, hs.host());
        replays.add({now + milliseconds(rng() % 1500), std::move(d), (hf.pings & 1) != 0});
        next_ping += kPingEvery;
      }
      const auto m = hs.recv(2);
      if (!m || m->empty()) continue;
      switch ((*m)[0]) {
        case wire::kInputAck:
          if (const auto a = ack_of(*m)) {
            ++hf.acks;
            if (*a > hf.acked && *a <= next_new) hf.acked = *a;
          }
          break;
        case wire::kPingReply:
          if (m->size() == 17) {
            ++hf.pongs[wire::u64(m->data() + 1)];
            const auto t = Clock::now();
            hf.max_pong_gap_ms =
                std::max<uint64_t>(hf.max_pong_gap_ms,
                                   std::chrono::duration_cast<milliseconds>(t - last_pong).count());
            last_pong = t;
          }
          break;
        case wire::kVideoShard:
          ++hf.video;
          break;
        case wire::kBye:
          ++hf.byes;
          break;
        default:
          break;
      }
    }
  });

  std::this_thread::sleep_for(milliseconds(500));  // streaming and pings settle
  const long rss_before = resident_bytes();

  // The flooder: several loopback sockets, a mix of junk, forged and replayed datagrams.
  struct FloodFigures {
    uint64_t sent = 0, replayed = 0, replies = 0, session_replies = 0;
    std::map<int, uint64_t> by_kind;
    double seconds = 0;
  } ff;
  std::thread flooder([&] {
    std::vector<std::unique_ptr<UdpPeer>> socks;
    for (int i = 0; i < 4; ++i) socks.push_back(std::make_unique<UdpPeer>("127.0.0.1"));
    for (int i = 0; i < 2; ++i) socks.push_back(std::make_unique<UdpPeer>("::1"));
    auto target = [&](std::size_t s) { return s < 4 ? target4 : target6; };
    std::mt19937_64 rng(1234);
    auto rand_bytes = [&](MessageWriter& w, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) w.u8(static_cast<uint8_t>(rng()));
    };
    // Whatever the host answered the flooder with; a session message would mean the host
    // took a flooder's datagram for the headset's.
    auto collect = [&] {
      for (auto& s : socks) {
        for (int i = 0; i < 256; ++i) {
          const auto d = s->recv(0);
          if (!d) break;
          ++ff.replies;
          if (!d->empty() && (*d)[0] == wire::kSession) ++ff.session_replies;
        }
      }
    };
    const auto start = Clock::now();
    flood_started = true;
    uint64_t round = 0;
    while (!stop_flood && Clock::now() - start < kFloodTime + milliseconds(2000) &&
           round++ < 1000000) {
      const auto now = Clock::now();
      const double elapsed = std::chrono::duration<double>(now - start).count();
      for (auto& item : replays.take_due(now)) {
        if (item.from_headset) {
          hs.socket().send(item.datagram, target4);
        } else {
          socks[rng() % socks.size()]->send(item.datagram, target4);
        }
        ++ff.replayed;
        ++ff.sent;
      }
      if (now - start >= kFloodTime) {
        // The junk stops; replays that are still due go out before the flooder ends.
        if (replays.left() == 0) break;
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      const auto want = static_cast<uint64_t>(elapsed * kFloodRate);
      for (int n = 0; n < 400 && ff.sent < want; ++n) {
        const std::size_t s = rng() % socks.size();
        const int kind = static_cast<int>(rng() % 5);
        MessageWriter w;
        switch (kind) {
          case 0:  // any type, any length
            rand_bytes(w, rng() % 1500);
            break;
          case 1:  // a hello with a garbage handshake message
            w.u8(wire::kHello).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
            rand_bytes(w, 1 + rng() % 300);
            break;
          case 2:  // a pair commit while no pairing window is open
            w.u8(wire::kPairCommit).u8(wire::kVersion).u32(static_cast<uint32_t>(rng()));
            rand_bytes(w, 32);
            break;
          case 3:  // the session's real id, a wrong tag, nonces near and far
            w.u8(wire::kSession).u32(session_id);
            w.u64(rng() % 2 ? rng() % 4096 : rng());
            rand_bytes(w, 16 + rng() % 300);
            break;
          default:  // an unknown session id
            w.u8(wire::kSession).u32(static_cast<uint32_t>(rng()));
            w.u64(rng() % 4096);
            rand_bytes(w, 16 + rng() % 300);
            break;
        }
        socks[s]->send(w.out(), target(s));
        ++ff.by_kind[kind];
        ++ff.sent;
      }
      collect();
      std::this_thread::sleep_for(milliseconds(1));
    }
    ff.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(milliseconds(200));
    collect();
  });

  flooder.join();
  flood_over = true;
  const long rss_after = resident_bytes();
  headset.join();
  stop_stream = true;
  streamer.join();

  // After the flood the session still answers, and its peer is still the headset.
  bool alive = false;
  hs.send(ping(0xF100D));
  for (int i = 0; i < 2000 && !alive; ++i) {
    const auto m = hs.recv(1000);
    if (!m) break;
    alive = m->size() == 17 && (*m)[0] == wire::kPingReply && wire::u64(m->data() + 1) == 0xF100D;
  }
  std::this_thread::sleep_for(milliseconds(300));  // the last events reach the drain
  stop_events = true;
  events.join();

  const uint64_t junk = ff.sent - ff.replayed;
  const double flood_seconds = std::chrono::duration<double>(kFloodTime).count();
  std::printf(
      "flood: %llu datagrams in %.2f s (%.0f/s junk over the flood, %llu replays); kinds "
      "random=%llu hello=%llu commit=%llu forged-session=%llu unknown-session=%llu; "
      "host answered the flooder %llu times (%llu session messages)\n",
      static_cast<unsigned long long>(ff.sent), ff.seconds,
      static_cast<double>(junk) / flood_seconds, static_cast<unsigned long long>(ff.replayed),
      static_cast<unsigned long long>(ff.by_kind[0]),
      static_cast<unsigned long long>(ff.by_kind[1]),
      static_cast<unsigned long long>(ff.by_kind[2]),
      static_cast<unsigned long long>(ff.by_kind[3]),
      static_cast<unsigned long long>(ff.by_kind[4]), static_cast<unsigned long long>(ff.replies),
      static_cast<unsigned long long>(ff.session_replies));
  std::printf(
      "headset: %u/%u inputs acked, %llu input sends, %llu acks, %llu pings, %zu answered, "
      "longest gap between ping replies %llu ms, %llu video shards; host: %llu frames, %llu "
      "bytes sent\n",
      hf.acked, kInputs, static_cast<unsigned long long>(hf.input_sends),
      static_cast<unsigned long long>(hf.acks), static_cast<unsigned long long>(hf.pings),
      hf.pongs.size(), static_cast<unsigned long long>(hf.max_pong_gap_ms),
      static_cast<unsigned long long>(hf.video), static_cast<unsigned long long>(frames.load()),
      static_cast<unsigned long long>(frame_bytes_sent.load()));
  std::printf("resident: %.1f MB before the flood, %.1f MB after\n",
              static_cast<double>(rss_before) / 1e6, static_cast<double>(rss_after) / 1e6);

  // The session never ended and no other session began.
  EXPECT_TRUE(disconnects.empty()) << disconnects.front();
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(hf.byes, 0u);
  EXPECT_TRUE(alive);

  // Every input event arrived exactly once, in order.
  EXPECT_EQ(hf.acked, kInputs);
  std::vector<uint32_t> expected(kInputs);
  for (uint32_t i = 0; i < kInputs; ++i) expected[i] = kFirstCode + i;
  EXPECT_EQ(text_codes, expected);
  EXPECT_EQ(other_input, 0);

  // No replay was taken: a replayed ping would be answered twice, a replayed input would be
  // acknowledged once more than it was really sent, and a replay from a flooder socket would
  // turn the session's traffic towards that socket.
  EXPECT_GE(ff.replayed, kInputs);
  for (const auto& [stamp, n] : hf.pongs) EXPECT_EQ(n, 1) << "ping " << stamp;
  EXPECT_LE(hf.acks, hf.input_sends);
  EXPECT_EQ(ff.session_replies, 0u);

  // Memory stays put: the flood leaves nothing behind.
  EXPECT_LT(rss_after - rss_before, kMemoryGrowth);
}

}  // namespace
}  // namespace raze::e2e
