#include "rate/rate_ctl.h"

#include <algorithm>
#include <vector>

#include "rate/order_stats.h"

namespace raze {
namespace {

constexpr std::size_t kMaxSent = 600;
constexpr std::size_t kMaxEarly = 16;
constexpr std::size_t kMaxFloorSeconds = 10;
// Samples normally leave by age in tick(); this bound only matters when nobody polls.
constexpr std::size_t kMaxSamples = 4096;

constexpr Micros kEarliestBeforeSend = 50 * kMillis;
constexpr Micros kLatestAfterSend = 5 * kSeconds;
constexpr uint64_t kMinSpread = 500;        // µs between first shard and completion
constexpr uint64_t kMinBurstLength = 2400;  // bytes; smaller bursts say nothing of capacity
constexpr uint64_t kFirstShardBytes = 1150;

constexpr Micros kWriteOffSlope = 1200 * kMillis;
constexpr Micros kWriteOffPlain = 600 * kMillis;
constexpr Micros kSampleKeep = 3 * kSeconds;
constexpr Micros kLossKeep = 1 * kSeconds;
constexpr Micros kRecentWindow = 300 * kMillis;
constexpr Micros kSlopeWindow = 500 * kMillis;
constexpr Micros kReportWindow = 1 * kSeconds;

constexpr int64_t kBaseDelayCap = 40000;
constexpr int64_t kDelayAlarm = 30000;
constexpr int64_t kDelayCongested = 60000;
constexpr int64_t kDelayRoom = 25000;
constexpr double kTrendSlope = 0.05;

constexpr Micros kHold = 1500 * kMillis;
constexpr Micros kSteerGap = 500 * kMillis;
constexpr Micros kGrowAfterDecrease = 1 * kSeconds;
constexpr Micros kGrowGap = 250 * kMillis;
constexpr Micros kParityHold = 3 * kSeconds;
// What the bursts measured when the path last congested bounds the capacity estimate this
// long: as long as the delay floor remembers the path.
constexpr Micros kCongestionMemory = 10 * kSeconds;

constexpr uint32_t kParityCalm = 10;
constexpr uint32_t kParityLossy = 30;

// Capacity: an estimate needs this many burst samples; it is their upper quartile, and the rate
// is steered to this share of it.
constexpr std::size_t kMinCapacitySamples = 5;
constexpr double kCapacityShare = 0.5;
// The path as it is now: the median of the last three bursts, when they came within a second.
constexpr std::size_t kLatestBursts = 3;
constexpr Micros kLatestWindow = 1 * kSeconds;
// A long queue stands when we send more than this share of what the latest bursts measured:
// it cannot drain, however flat the delay.
constexpr double kStandingShare = 0.9;
// Congestion by loss: more than one loss in kHeavyLossOneIn reports and losses is heavy; more
// than one in kQueueLossOneIn counts while the queue is long.
constexpr uint64_t kHeavyLossOneIn = 7;
constexpr uint64_t kQueueLossOneIn = 20;
// Rate steps.
constexpr double kCutHeavy = 0.5;
constexpr double kCut = 0.75;
constexpr double kSteerAbove = 0.9;  // steer down once 90 % of the rate exceeds the target
constexpr double kGrowToTarget = 1.15;
constexpr double kGrowBlind = 1.08;  // without a capacity estimate
// Frame rate caps below these rates (kbit/s).
constexpr double kSlowRate = 1500;
constexpr uint32_t kSlowFrameRate = 20;
constexpr double kModestRate = 4000;
constexpr uint32_t kModestFrameRate = 30;

// True when t + span < now, without overflowing near the top of the clock.
bool older_than(Micros t, Micros span, Micros now) { return now > span && t < now - span; }

uint32_t whole_kbps(double rate) {
  return static_cast<uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
}

}  // namespace

double RateCtl::start_rate(double ceiling) {
  return std::min(ceiling, std::clamp(ceiling / 3, 2000.0, 8000.0));
}

double RateCtl::guest_start_rate(double ceiling) { return std::min(start_rate(ceiling), 4000.0); }

RateCtl::RateCtl(const Config& config)
    : ceiling_(config.ceiling),
      parity_(config.parity),
      frame_rate_(config.frame_rate),
      configured_frame_rate_(config.frame_rate),
      slope_mode_(config.slope),
      jump_mode_(config.jump) {
  // Every clamp below needs floor <= ceiling; a ceiling under the floor wins.
  floor_ = std::min(config.floor, ceiling_);
  rate_ = std::clamp(config.start, floor_, ceiling_);
}

uint32_t RateCtl::rate_kbps() const { return whole_kbps(rate_); }

template <class T>
void RateCtl::push_bounded(std::deque<T>& queue, T value) {
  queue.push_back(std::move(value));
  while (queue.size() > kMaxSamples) queue.pop_front();
}

void RateCtl::on_sent(uint32_t frame, Micros sent_at, uint64_t bytes, uint64_t length, bool burst) {
  sent_[frame] = Sent{sent_at, bytes, length, burst};
  while (sent_.size() > kMaxSent) sent_.erase(sent_.begin());
  // The receiver can report before the sender gets here; apply the parked report now.
  if (auto it = early_.find(frame); it != early_.end()) {
    const Early report = it->second;
    early_.erase(it);
    on_whole(frame, report.complete_at, report.first_at);
  }
}

void RateCtl::on_whole(uint32_t frame, Micros complete_at, Micros first_at) {
  const auto it = sent_.find(frame);
  if (it == sent_.end()) {
    // Not sent yet, unless it is older than what we still track: then it was written off.
    if (!sent_.empty() && frame <= sent_.rbegin()->first) return;
    early_[frame] = Early{complete_at, first_at};
    ++early_count_;
    while (early_.size() > kMaxEarly) early_.erase(early_.begin());
    return;
  }
  const Sent s = it->second;
  sent_.erase(it);
  ++complete_count_;

  // Implausible reports (clock trouble on the far side) must never move the rate.
  if (complete_at < first_at) return;
  if (older_than(complete_at, kEarliestBeforeSend, s.at)) return;
  if (complete_at > s.at && complete_at - s.at > kLatestAfterSend) return;

  // Within -50 ms .. +5 s by now, so the difference fits whatever the clock values are.
  const int64_t delay = complete_at >= s.at ? static_cast<int64_t>(complete_at - s.at)
                                            : -static_cast<int64_t>(s.at - complete_at);
  const uint64_t second = complete_at / kSeconds;
  if (!delay_floor_.empty() && delay_floor_.back().first == second) {
    delay_floor_.back().second = std::min(delay_floor_.back().second, delay);
  } else {
    delay_floor_.emplace_back(second, delay);
    while (delay_floor_.size() > kMaxFloorSeconds) delay_floor_.pop_front();
  }
  int64_t base = delay;
  for (const auto& entry : delay_floor_) base = std::min(base, entry.second);
  push_bounded(delays_, DelaySample{complete_at, delay - base, s.at});

  if (s.burst && first_at != 0 && complete_at - first_at >= kMinSpread &&
      s.length >= kMinBurstLength) {
    const auto spread = static_cast<double>(complete_at - first_at);
    const double kbps = static_cast<double>(s.length - kFirstShardBytes) * 8 / spread * 1000;
    push_bounded(capacity_, CapacitySample{complete_at, kbps});
  }
}

void RateCtl::record_loss(Micros now) {
  ++loss_total_;
  last_loss_ = now;
  push_bounded(losses_, now);
}

void RateCtl::on_loss(Micros now) { record_loss(now); }

void RateCtl::on_receive_overflow(Micros at) {
  std::erase_if(sent_, [at](const auto& s) { return s.second.at < at; });
}

void RateCtl::write_off(Micros now) {
  const Micros limit = slope_mode_ ? kWriteOffSlope : kWriteOffPlain;
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (older_than(it->second.at, limit, now)) {
      it = sent_.erase(it);
      record_loss(now);
    } else {
      ++it;
    }
  }
}

void RateCtl::expire(Micros now) {
  std::erase_if(delays_,
                [&](const DelaySample& s) { return older_than(s.complete_at, kSampleKeep, now); });
  std::erase_if(capacity_, [&](const CapacitySample& s) {
    return older_than(s.complete_at, kSampleKeep, now);
  });
  std::erase_if(losses_, [&](Micros t) { return older_than(t, kLossKeep, now); });
}

RateCtl::Measured RateCtl::measure(Micros now) const {
  Measured m;
  std::vector<int64_t> recent;
  std::vector<int64_t> all;
  std::vector<std::pair<double, double>> trend_points;
  const Micros origin = delays_.empty() ? 0 : delays_.front().sent_at;
  for (const auto& s : delays_) {
    all.push_back(s.queuing);
    if (!older_than(s.complete_at, kRecentWindow, now)) recent.push_back(s.queuing);
    if (!older_than(s.complete_at, kReportWindow, now)) ++m.reports;
    if (!older_than(s.complete_at, kSlopeWindow, now)) {
      // Relative to one origin so large clock values keep their precision as doubles.
      const double x = static_cast<double>(static_cast<int64_t>(s.sent_at - origin));
      trend_points.emplace_back(x, static_cast<double>(s.queuing));
    }
  }
  m.recent_delay = pick_sorted(std::move(recent), 9, 10);
  m.base_delay = std::min(pick_sorted(std::move(all), 1, 2), kBaseDelayCap);

  m.has_capacity = capacity_.size() >= kMinCapacitySamples;
  if (m.has_capacity) {
    std::vector<double> values;
    values.reserve(capacity_.size());
    for (const auto& s : capacity_) values.push_back(s.kbps);
    m.capacity = pick_sorted(std::move(values), 3, 4);
  }
  std::vector<double> latest;
  for (auto it = capacity_.rbegin(); it != capacity_.rend() && latest.size() < kLatestBursts;
       ++it) {
    if (older_than(it->complete_at, kLatestWindow, now)) break;
    latest.push_back(it->kbps);
  }
  m.has_latest = latest.size() == kLatestBursts;
  if (m.has_latest) m.latest = pick_sorted(std::move(latest), 1, 2);
  m.losses = losses_.size();
  m.slope = ls_slope(trend_points);
  m.trend = !slope_mode_ || m.slope > kTrendSlope;
  const double sending = rate_ * (1 + static_cast<double>(parity_) / 100);
  m.standing = m.has_latest && m.recent_delay > m.base_delay + kDelayCongested &&
               sending >= kStandingShare * m.latest;
  return m;
}

RateCtl::Congestion RateCtl::congestion(const Measured& m) {
  const uint64_t events = m.losses + m.reports;
  Congestion c;
  c.heavy_loss = kHeavyLossOneIn * m.losses > events;
  c.congested =
      c.heavy_loss ||
      (m.recent_delay > m.base_delay + kDelayAlarm && kQueueLossOneIn * m.losses > events) ||
      (m.recent_delay > m.base_delay + kDelayCongested && (m.trend || m.standing));
  return c;
}

double RateCtl::usable_capacity(const Measured& m, Micros now) const {
  if (congested_capacity_ > 0 && now < congested_at_ + kCongestionMemory) {
    return std::min(m.capacity, congested_capacity_);
  }
  return m.capacity;
}

double RateCtl::new_rate(const Measured& m, const Congestion& c, Micros now) {
  const double overhead = 1 + static_cast<double>(parity_) / 100;
  const bool has_capacity = m.has_capacity;
  double r = rate_;
  const int64_t d = delay_at_decrease_;
  const bool escalating = m.trend && m.recent_delay > d + d / 2;
  if (c.congested && (now > hold_until_ || escalating)) {
    // Bursts that queued behind the congestion measure the path as it is now; a token bucket
    // or a capacity that just fell makes the older ones read high.
    if (m.has_latest) {
      congested_capacity_ = m.latest;
      congested_at_ = now;
    }
    const double steer_to = kCapacityShare * usable_capacity(m, now) / overhead;
    r = std::clamp((jump_mode_ && c.heavy_loss ? kCutHeavy : kCut) * r, floor_, ceiling_);
    delay_at_decrease_ = std::max<int64_t>(m.recent_delay, 1);
    hold_until_ = now + kHold;
    last_decrease_ = now;
    ++decrease_total_;
    if (has_capacity && jump_mode_) r = std::min(r, std::max(floor_, steer_to));
  } else if (has_capacity) {
    const double steer_to = kCapacityShare * usable_capacity(m, now) / overhead;
    const double target = std::clamp(steer_to, floor_, ceiling_);
    if (kSteerAbove * r > target && now > last_decrease_ + kSteerGap) {
      r = target;
      last_decrease_ = now;
    } else if (!c.congested && target > r && now > last_decrease_ + kGrowAfterDecrease &&
               now > last_increase_ + kGrowGap) {
      r = std::min(kGrowToTarget * r, target);
      last_increase_ = now;
    }
  } else if (!c.congested && m.recent_delay < m.base_delay + kDelayRoom &&
             now > last_decrease_ + kGrowAfterDecrease && now > last_increase_ + kGrowGap) {
    r = std::min(kGrowBlind * r, ceiling_);
    last_increase_ = now;
  }
  return r;
}

uint32_t RateCtl::new_parity(Micros now) const {
  // A controller that never lost anything stays calm, even when the clock itself is younger
  // than the hold.
  return loss_total_ > 0 && now < last_loss_ + kParityHold ? kParityLossy : kParityCalm;
}

uint32_t RateCtl::new_frame_rate(double rate) const {
  if (rate < kSlowRate) return std::min(configured_frame_rate_, kSlowFrameRate);
  if (rate < kModestRate) return std::min(configured_frame_rate_, kModestFrameRate);
  return configured_frame_rate_;
}

bool RateCtl::tick(Micros now) {
  const uint32_t kbps_before = whole_kbps(rate_);
  const uint32_t parity_before = parity_;
  const uint32_t frame_rate_before = frame_rate_;

  write_off(now);
  expire(now);
  const Measured m = measure(now);
  last_recent_delay_ = m.recent_delay;
  last_base_delay_ = m.base_delay;
  last_capacity_ = m.capacity;
  last_slope_ = m.slope;

  rate_ = new_rate(m, congestion(m), now);  // with the parity the frames were sent with
  parity_ = new_parity(now);
  frame_rate_ = new_frame_rate(rate_);
  return whole_kbps(rate_) != kbps_before || parity_ != parity_before ||
         frame_rate_ != frame_rate_before;
}

}  // namespace raze
