#pragma once
// A made-up link for driving a RateCtl: 60 frames a second, every fourth one a burst, a poll
// every 100 ms, and reports delivered at once with times chosen by the test.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "clock/clock.h"
#include "rate/pacing.h"
#include "rate/rate_ctl.h"

namespace raze::test {

inline RateCtl::Config config(double ceiling, bool slope = true, bool jump = true) {
  return RateCtl::Config{RateCtl::start_rate(ceiling), 400, ceiling, 15, 60, slope, jump};
}

struct Poll {
  Micros now = 0;
  double rate = 0;
  uint32_t parity = 0;
  uint32_t frame_rate = 0;
  bool changed = false;
  uint64_t decreases = 0;
  uint64_t losses = 0;
};

class LinkSim {
 public:
  static constexpr Micros kFrameGap = 16667;
  static constexpr Micros kPollGap = 100 * kMillis;

  explicit LinkSim(const RateCtl::Config& c) : ctl(c) {}

  RateCtl ctl;
  Micros now = 100 * kSeconds;  // a clock well past its start, as on a running machine
  uint32_t next_frame = 1;
  // Send-to-complete delay of a frame; nullopt: the receiver never reports it.
  std::function<std::optional<Micros>(uint32_t frame)> delay = [](uint32_t) {
    return std::optional<Micros>(10 * kMillis);
  };
  uint64_t length = 11150;  // 10000 bytes behind the first shard
  Micros spread = 0;        // first shard to completion; 0: the receiver does not say

  // Capacity the receiver will measure from bursts with this spread.
  static Micros spread_for(double kbps) { return static_cast<Micros>(10000.0 * 8 * 1000 / kbps); }

  // One poll period: six frames, then a tick.
  Poll step() {
    const Micros start = now;
    for (int i = 0; i < 6; ++i) {
      const uint32_t f = next_frame++;
      const Micros sent_at = start + static_cast<Micros>(i) * kFrameGap;
      ctl.on_sent(f, sent_at, length + 64, length, f % 4 == 0);
      if (const auto d = delay(f)) {
        const Micros complete_at = sent_at + *d;
        ctl.on_whole(f, complete_at, spread != 0 ? complete_at - spread : 0);
      }
    }
    now = start + kPollGap;
    const bool changed = ctl.tick(now);
    return Poll{now,     ctl.rate(),           ctl.parity(),    ctl.frame_rate(),
                changed, ctl.decrease_total(), ctl.loss_total()};
  }

  std::vector<Poll> run_for(Micros span) {
    std::vector<Poll> polls;
    for (Micros end = now + span; now < end;) polls.push_back(step());
    return polls;
  }
};

// A closed loop: frames as large as the controller's rate asks for, cut into shards with its
// parity, paced as the engine paces them, through one bottleneck: a token bucket (depth one
// datagram: a plain link of that rate) in front of a drop-tail queue, then a fixed delay, and
// random shard loss behind it. The receiver completes a frame once it holds as many shards as
// the frame has data shards, reports it after the same delay back, and asks for a key frame
// (at most every 100 ms) for a frame it cannot complete. Everything follows from the numbers
// given: no clock, no threads.
class PathSim {
 public:
  static constexpr uint64_t kShard = 1150;
  static constexpr uint64_t kDatagram = kShard + 80;  // shard header, session header, tag
  static constexpr Micros kPollGap = 100 * kMillis;

  struct Link {
    double kbps = 20000;
    uint64_t bucket = kDatagram;  // bytes that may pass at once
    uint64_t queue = 125000;      // bytes that may wait
    Micros delay = 15 * kMillis;  // each way
    double loss = 0;              // of the shards that leave the queue
  };
  struct Frame {
    uint32_t number = 0;
    Micros sent_at = 0;
    double kbps = 0;        // the controller's rate when it was sent
    Micros worst_wait = 0;  // the longest any of its shards queued
    bool lost = false;
  };

  PathSim(const RateCtl::Config& c, const Link& l)
      : ctl(c), link(l), tokens_(static_cast<double>(l.bucket)) {}

  RateCtl ctl;
  Link link;
  Micros now = 100 * kSeconds;
  std::vector<Frame> frames;
  std::vector<Poll> polls;

  void run_for(Micros span) {
    for (const Micros end = now + span; now < end;) step();
  }

  // Frames sent at or after `from` that were lost.
  std::size_t lost_since(Micros from) const {
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(), [&](const Frame& f) { return f.sent_at >= from && f.lost; }));
  }
  // The longest queue wait of the frames sent at or after `from`.
  Micros worst_wait_since(Micros from) const {
    Micros worst = 0;
    for (const auto& f : frames) {
      if (f.sent_at >= from) worst = std::max(worst, f.worst_wait);
    }
    return worst;
  }

 private:
  struct Report {
    bool whole = false;
    uint32_t frame = 0;
    Micros complete_at = 0, first_at = 0;
  };

  void step() {
    const Micros end = now + kPollGap;
    while (next_send_ < end) {
      send(next_send_);
      next_send_ += kSeconds / std::max<uint32_t>(ctl.frame_rate(), 1);
    }
    for (auto it = reports_.begin(); it != reports_.end() && it->first <= end;) {
      const Report& r = it->second;
      if (r.whole) {
        ctl.on_whole(r.frame, r.complete_at, r.first_at);
      } else {
        ctl.on_loss(it->first);
      }
      it = reports_.erase(it);
    }
    now = end;
    const bool changed = ctl.tick(now);
    polls.push_back(Poll{now, ctl.rate(), ctl.parity(), ctl.frame_rate(), changed,
                         ctl.decrease_total(), ctl.loss_total()});
  }

  // The token bucket and the queue in front of it: when a datagram of `size` bytes arriving at
  // `at` leaves, or nullopt when the queue has no room for it.
  std::optional<Micros> through_bottleneck(Micros at, uint64_t size) {
    while (!waiting_.empty() && waiting_.front().first <= at) {
      queued_ -= waiting_.front().second;
      waiting_.pop_front();
    }
    if (queued_ + size > link.queue) return std::nullopt;
    const Micros start = std::max(at, last_leave_);
    const double bytes_per_us = link.kbps / 8000;
    tokens_ = std::min(static_cast<double>(link.bucket),
                       tokens_ + static_cast<double>(start - last_leave_) * bytes_per_us);
    Micros leave = start;
    if (tokens_ < static_cast<double>(size)) {
      leave += static_cast<Micros>((static_cast<double>(size) - tokens_) / bytes_per_us) + 1;
      tokens_ = static_cast<double>(size);
    }
    tokens_ -= static_cast<double>(size);
    last_leave_ = leave;
    waiting_.emplace_back(leave, size);
    queued_ += size;
    return leave;
  }

  void send(Micros t0) {
    const uint32_t number = next_frame_++;
    const double kbps = ctl.rate();
    const uint32_t fps = std::max<uint32_t>(ctl.frame_rate(), 1);
    const auto length = static_cast<uint64_t>(std::max(kbps * 1000 / 8 / fps, 1.0));
    const uint64_t data = (length + kShard - 1) / kShard;
    const uint64_t parity = std::max<uint64_t>(1, (data * ctl.parity() + 99) / 100);
    const uint64_t bytes = (data + parity) * kDatagram;
    const double pace = frame_pacing_kbps(number, length, kbps, fps);
    const PaceSchedule schedule(t0, pace);

    Frame f{number, t0, kbps, 0, false};
    std::vector<Micros> arrivals;
    for (uint64_t i = 0; i < data + parity; ++i) {
      // Unpaced datagrams leave the host 10 us apart.
      const Micros at =
          schedule.paced() ? schedule.due(i * kDatagram) : t0 + static_cast<Micros>(i) * 10;
      const auto leave = through_bottleneck(at, kDatagram);
      const bool arrives =
          leave && !(link.loss > 0 && rng_() < static_cast<uint32_t>(link.loss * 4294967295.0));
      if (leave) f.worst_wait = std::max(f.worst_wait, *leave - at);
      if (arrives) arrivals.push_back(*leave + link.delay);
    }
    ctl.on_sent(number, t0, bytes, length, !schedule.paced());
    if (arrivals.size() >= data) {
      reports_.emplace(arrivals[data - 1] + link.delay,
                       Report{true, number, arrivals[data - 1], arrivals.front()});
    } else {
      f.lost = true;
      const Micros gave_up = (arrivals.empty() ? t0 + link.delay : arrivals.back()) + 20 * kMillis;
      if (gave_up >= last_key_request_ + 100 * kMillis) {
        last_key_request_ = gave_up;
        reports_.emplace(gave_up + link.delay, Report{false, number, 0, 0});
      }
    }
    frames.push_back(f);
  }

  Micros next_send_ = now;
  uint32_t next_frame_ = 1;
  std::multimap<Micros, Report> reports_;  // by the time the controller hears of them
  std::deque<std::pair<Micros, uint64_t>> waiting_;
  uint64_t queued_ = 0;
  double tokens_ = 0;
  Micros last_leave_ = 0;
  Micros last_key_request_ = 0;
  std::mt19937 rng_{7};
};

}  // namespace raze::test
