#include "rate/rate_ctl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rate/order_stats.h"

namespace raze {
namespace {

constexpr std::size_t kMaxSent = 600;
constexpr std::size_t kMaxEarly = 16;
// The delay floor remembers the empty path this long: a queue another flow holds full for
// longer than a few seconds must not become the new floor.
constexpr std::size_t kMaxFloorSeconds = 30;
// Samples normally leave by age in tick(); this bound only matters when nobody polls.
constexpr std::size_t kMaxSamples = 4096;

constexpr Micros kEarliestBeforeSend = 50 * kMillis;
constexpr Micros kLatestAfterSend = 5 * kSeconds;
constexpr uint64_t kMinSpread = 500;        // µs between first shard and completion
constexpr uint64_t kMinBurstLength = 2400;  // bytes; smaller bursts say nothing of capacity
constexpr uint64_t kShardBytes = 1150;

constexpr Micros kWriteOffSlope = 1200 * kMillis;
constexpr Micros kWriteOffPlain = 600 * kMillis;
constexpr Micros kSampleKeep = 3 * kSeconds;
constexpr Micros kLossKeep = 1 * kSeconds;
constexpr Micros kRecentWindow = 300 * kMillis;
constexpr Micros kSlopeWindow = 500 * kMillis;
constexpr Micros kReportWindow = 1 * kSeconds;
constexpr int64_t kBaseDelayCap = 40000;

// Delivered rate: the reports completed in the last 300 ms, when there are enough of
// them over a long enough span to be a rate.
constexpr Micros kDeliveredWindow = 300 * kMillis;
constexpr std::size_t kMinDeliveredReports = 6;
constexpr Micros kMinDeliveredSpan = 150 * kMillis;
constexpr Micros kSendingWindow = 500 * kMillis;

// Delay-gradient detector: the least-squares slope of queuing delay against send time over
// the last frames, scaled to µs of queue growth over kTrendGain, against a threshold that
// follows the trend's own size (fast down, slowly up) so that jitter does not read as overuse
// and a queue another flow keeps moving does not either. Spikes far above it do not move it.
constexpr std::size_t kTrendFrames = 20;
constexpr double kTrendGain = 250000;
constexpr double kThresholdStart = 12500;
constexpr double kThresholdLow = 6000;
constexpr double kThresholdHigh = 600000;
constexpr double kThresholdUp = 0.0087;    // per ms, when the trend is above the threshold
constexpr double kThresholdDown = 0.039;   // per ms, when below
constexpr double kThresholdSpike = 15000;  // a trend this far above leaves it alone
constexpr Micros kThresholdLongestStep = 100 * kMillis;
// Without the trend test a standing queue this long is overuse too.
constexpr int64_t kStandingQueue = 30000;

// Rate steps.
constexpr double kBeta = 0.85;  // on overuse: this share of what the path delivered,
// less a share that drains the queue within a second
constexpr double kLeastDrainShare = 0.5;
// An overuse is answered once: the trend must come mostly from frames sent after the last cut.
constexpr std::size_t kFreshFrames = kTrendFrames / 2;
// ... unless frames stop coming through at all for this long after it.
constexpr Micros kStaleAfterDecrease = 1 * kSeconds;
// Behind a standing queue the latest reports come at the path's own rate.
constexpr std::size_t kQueuedReports = 8;
constexpr Micros kMinQueuedSpan = 50 * kMillis;
// A queue that keeps growing by half again since the last cut is cut again however fresh.
constexpr double kEscalation = 1.5;
constexpr int64_t kEscalationSlack = 5000;
constexpr Micros kEscalationGap = 100 * kMillis;
// The path's rate from how fast the queue grows behind the latest frames: rate / (1 + slope),
// believed once the slope is this steep.
constexpr std::size_t kSteepFrames = 6;
constexpr double kSteepOveruse = 0.5;
// A standing queue that we keep full: we send more than this share of what is delivered.
constexpr double kFilling = 1.05;
constexpr Micros kDecreaseGap = 300 * kMillis;
// Frames not reported twice the usual delay (send to complete) plus a poll after they left
// were lost on the way: a path that drops most of what we send, with too short a queue to
// show in the delay. Three such frames halve the rate, at most once per that time.
constexpr std::size_t kOverdueFrames = 3;
constexpr Micros kOverdueSlack = 100 * kMillis;
constexpr Micros kLeastOverdue = 200 * kMillis;
constexpr double kCutStarved = 0.5;
constexpr Micros kGrowAfterDecrease = 500 * kMillis;
constexpr double kHeavyLoss = 0.1;  // of the frames of the last second: cut by half of it
constexpr Micros kLossCutGap = 500 * kMillis;
constexpr double kGrowLoss = 0.02;  // no growth while more of the last second's frames were lost
constexpr double kGrowSlow = 0.15;  // per second, multiplicative, far from any estimate
constexpr double kGrowFast = 0.5;   // per second, while the bursts show room
constexpr double kRoom = 1.4;       // bursts reading this many times the rate show room
constexpr double kNearShare = 0.8;  // within this share of the link estimate, grow additively
constexpr double kAdditive = 0.05;  // of the link estimate per second
// Above this share of the estimate without overuse, or this long after the overuse that set
// it, the estimate is stale.
constexpr double kOutgrown = 1.1;
constexpr Micros kEstimateKeep = 5 * kSeconds;
constexpr double kDeliveredBound = 1.5;  // the rate never grows past 1.5 x delivered
constexpr double kDeliveredSlack = 100;  // + this, kbit/s
constexpr Micros kLongestStep = 200 * kMillis;

// Capacity: an estimate needs this many burst samples; it is their upper quartile. The latest
// bursts, when a queue stands, measure the path as it is now.
constexpr std::size_t kMinCapacitySamples = 5;
constexpr Micros kLatestWindow = 500 * kMillis;
constexpr double kCapacityOverDelivered = 2;

// Competition: a queue that stands this high for this long, through a cut of ours that had a
// second to drain it, is held by another flow; then no cut goes below a fair share of what the
// path gave us alone, and below it the rate grows back fast, losses or not.
constexpr int64_t kHeldQueue = 15000;
constexpr int64_t kShortQueue = 8000;
constexpr Micros kHeldFor = 1500 * kMillis;
constexpr Micros kHeldAfterCut = 1 * kSeconds;
constexpr double kFairShare = 0.5;
constexpr Micros kAloneAfter = 1 * kSeconds;
// Alone on the path, the fair-share basis follows what it delivers down by this much a poll
// (a few seconds to halve), and up at once.
constexpr double kUncontestedDecay = 0.98;

// Parity: calm, after a loss, after losses that keep coming; frames that small get at least
// two parity shards while that stays within half their data.
constexpr uint32_t kParityCalm = 10;
constexpr uint32_t kParityLossy = 30;
constexpr uint32_t kParityLossier = 50;
constexpr std::size_t kLossierEvents = 4;
constexpr Micros kParityHold = 3 * kSeconds;
// Losses on a path with no queue to speak of and no cut near them are the link's own: two of
// them within this long keep the higher parity, since a frame a few shards short comes again.
constexpr std::size_t kLinkLossEvents = 2;
constexpr Micros kLinkLossMemory = 10 * kSeconds;
constexpr Micros kCongestionLossNear = 1500 * kMillis;
constexpr uint32_t kParityMinShardsCap = 50;
constexpr std::size_t kLengthFrames = 30;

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

double kbps_of(uint64_t bytes, Micros span) {
  return static_cast<double>(bytes) * 8 * 1000 / static_cast<double>(span);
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
      jump_mode_(config.jump),
      threshold_(kThresholdStart) {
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
  push_bounded(sends_, std::pair{sent_at, bytes});
  push_bounded(lengths_, length);
  while (lengths_.size() > kLengthFrames) lengths_.pop_front();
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
  push_bounded(delays_, DelaySample{complete_at, delay - base, s.at, s.bytes, s.length});
  detect(complete_at);

  if (s.burst && first_at != 0 && complete_at - first_at >= kMinSpread &&
      s.length >= kMinBurstLength) {
    const auto spread = static_cast<double>(complete_at - first_at);
    const double kbps = static_cast<double>(s.length - kShardBytes) * 8 / spread * 1000;
    push_bounded(capacity_, CapacitySample{complete_at, kbps, delay - base});
  }
}

void RateCtl::detect(Micros complete_at) {
  const std::size_t n = std::min(delays_.size(), kTrendFrames);
  std::vector<std::pair<double, double>> points;
  points.reserve(n);
  const Micros origin = delays_[delays_.size() - n].sent_at;
  for (std::size_t i = delays_.size() - n; i < delays_.size(); ++i) {
    const DelaySample& s = delays_[i];
    // Relative to one origin so large clock values keep their precision as doubles; a report
    // out of order sits left of it.
    const double x = s.sent_at >= origin ? static_cast<double>(s.sent_at - origin)
                                         : -static_cast<double>(origin - s.sent_at);
    points.emplace_back(x, static_cast<double>(s.queuing));
  }
  trend_ = ls_slope(points) * kTrendGain;
  const double size = std::abs(trend_);
  if (last_detect_ != 0 && complete_at > last_detect_ && size - threshold_ < kThresholdSpike) {
    const double ms =
        static_cast<double>(std::min(complete_at - last_detect_, kThresholdLongestStep)) / 1000;
    const double k = size < threshold_ ? kThresholdDown : kThresholdUp;
    threshold_ =
        std::clamp(threshold_ + k * ms * (size - threshold_), kThresholdLow, kThresholdHigh);
  }
  last_detect_ = std::max(last_detect_, complete_at);
  usage_ = trend_ > threshold_ ? Usage::over : trend_ < -threshold_ ? Usage::under : Usage::normal;
}

void RateCtl::record_loss(Micros now) {
  ++loss_total_;
  last_loss_ = now;
  push_bounded(losses_, now);
  push_bounded(loss_events_, now);
  if (last_recent_delay_ < kHeldQueue) push_bounded(link_losses_, now);
}

void RateCtl::on_loss(Micros now) { record_loss(now); }

void RateCtl::on_receive_overflow(Micros at) {
  std::erase_if(sent_, [at](const auto& s) { return s.second.at < at; });
}

void RateCtl::write_off(Micros now) {
  const Micros limit = slope_mode_ ? kWriteOffSlope : kWriteOffPlain;
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (older_than(it->second.at, limit, now)) {
      // A frame sent before the last cut was lost to what the cut answered: it raises the
      // parity but does not cut again.
      const bool answered = it->second.at <= last_decrease_;
      it = sent_.erase(it);
      record_loss(now);
      if (answered) losses_.pop_back();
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
  std::erase_if(loss_events_, [&](Micros t) { return older_than(t, kParityHold, now); });
  std::erase_if(link_losses_, [&](Micros t) { return older_than(t, kLinkLossMemory, now); });
  std::erase_if(
      cuts_, [&](Micros t) { return older_than(t, kLinkLossMemory + kCongestionLossNear, now); });
  std::erase_if(sends_, [&](const auto& s) { return older_than(s.first, kSendingWindow, now); });
}

RateCtl::Measured RateCtl::measure(Micros now) const {
  Measured m;
  std::vector<int64_t> recent;
  std::vector<int64_t> all;
  std::vector<int64_t> second;
  std::vector<std::pair<double, double>> trend_points;
  const Micros origin = delays_.empty() ? 0 : delays_.front().sent_at;
  Micros first_delivered = 0;
  Micros last_delivered = 0;
  uint64_t delivered_length = 0;
  uint64_t delivered_bytes = 0;
  std::size_t delivered_reports = 0;
  for (const auto& s : delays_) {
    all.push_back(s.queuing);
    if (!older_than(s.complete_at, kRecentWindow, now)) recent.push_back(s.queuing);
    if (!older_than(s.complete_at, kReportWindow, now)) {
      ++m.reports;
      second.push_back(s.queuing);
    }
    if (!older_than(s.complete_at, kSlopeWindow, now)) {
      const double x = static_cast<double>(static_cast<int64_t>(s.sent_at - origin));
      trend_points.emplace_back(x, static_cast<double>(s.queuing));
    }
    if (!older_than(s.complete_at, kDeliveredWindow, now)) {
      // What came after the first report of the window, over the time since it.
      if (delivered_reports++ == 0 || s.complete_at < first_delivered) {
        first_delivered = s.complete_at;
      } else {
        delivered_length += s.length;
        delivered_bytes += s.bytes;
      }
      last_delivered = std::max(last_delivered, s.complete_at);
    }
  }
  m.recent_delay = pick_sorted(std::move(recent), 9, 10);
  m.base_delay = std::min(pick_sorted(std::move(all), 1, 2), kBaseDelayCap);
  m.queue = pick_sorted(std::move(second), 1, 2);
  if (delivered_reports >= kMinDeliveredReports &&
      last_delivered - first_delivered >= kMinDeliveredSpan) {
    m.has_delivered = true;
    m.delivered = kbps_of(delivered_length, last_delivered - first_delivered);
    m.delivered_wire = kbps_of(delivered_bytes, last_delivered - first_delivered);
  }
  uint64_t sent_bytes = 0;
  for (const auto& s : sends_) sent_bytes += s.second;
  if (!sends_.empty() && now > sends_.front().first) {
    m.sending_wire = kbps_of(sent_bytes, std::max(now - sends_.front().first, kSendingWindow));
  }

  if (capacity_.size() >= kMinCapacitySamples) {
    std::vector<double> values;
    values.reserve(capacity_.size());
    for (const auto& s : capacity_) values.push_back(s.kbps);
    m.has_capacity = true;
    m.capacity = pick_sorted(std::move(values), 3, 4);
    // A shaper's bucket lets the head of a burst through at once, and jitter bunches its
    // tail: the bursts may read far more than the path carries. It carries what it delivers.
    const double overhead = 1 + static_cast<double>(parity_) / 100;
    if (m.has_delivered) {
      m.capacity = std::min(m.capacity, kCapacityOverDelivered * m.delivered_wire);
    }
    m.bursts = m.capacity;
    if (link_estimate_ > 0) m.capacity = std::min(m.capacity, link_estimate_ * overhead);
  }
  m.losses = losses_.size();
  if (!delay_floor_.empty()) {
    int64_t floor = delay_floor_.front().second;
    for (const auto& entry : delay_floor_) floor = std::min(floor, entry.second);
    const auto usual = static_cast<Micros>(std::max<int64_t>(floor + m.recent_delay, 0));
    m.overdue_after = std::max(2 * usual + kOverdueSlack, kLeastOverdue);
    // Only frames sent after the last cut: those before it were lost to what it answered.
    for (const auto& [frame, s] : sent_) {
      if (s.at > last_decrease_ && older_than(s.at, m.overdue_after, now)) ++m.overdue;
    }
  }
  m.slope = ls_slope(trend_points);
  m.trend = trend_;
  if (delays_.size() > kSteepFrames) {
    std::vector<std::pair<double, double>> steep;
    const Micros from = delays_[delays_.size() - kSteepFrames - 1].sent_at;
    Micros to = from;
    uint64_t length = 0;
    for (std::size_t i = delays_.size() - kSteepFrames - 1; i < delays_.size(); ++i) {
      const DelaySample& s = delays_[i];
      if (s.sent_at < from) continue;
      steep.emplace_back(static_cast<double>(s.sent_at - from), static_cast<double>(s.queuing));
      if (s.sent_at > from) length += s.length;
      to = std::max(to, s.sent_at);
    }
    m.steep = ls_slope(steep);
    // What those frames were sent at, over what the queue let through of it.
    if (to > from) m.steep_rate = kbps_of(length, to - from) / (1 + std::max(m.steep, 0.0));
  }
  if (delays_.size() >= kQueuedReports) {
    const DelaySample& first = delays_[delays_.size() - kQueuedReports];
    const DelaySample& last = delays_.back();
    if (last.complete_at >= first.complete_at + kMinQueuedSpan) {
      uint64_t length = 0;
      for (std::size_t i = delays_.size() - kQueuedReports + 1; i < delays_.size(); ++i) {
        length += delays_[i].length;
      }
      m.has_queued = true;
      m.queued = kbps_of(length, last.complete_at - first.complete_at);
    }
  }
  for (std::size_t i = delays_.size() - std::min(delays_.size(), kTrendFrames); i < delays_.size();
       ++i) {
    if (delays_[i].sent_at > last_decrease_) ++m.fresh;
  }
  m.usage = usage_;
  // A queue that grows this steeply needs no trend to tell.
  if (m.steep > kSteepOveruse && m.recent_delay > kHeldQueue) m.usage = Usage::over;
  if (!competing_ && usage_ == Usage::normal && m.queue > kHeldQueue && m.has_delivered &&
      m.sending_wire > kFilling * m.delivered_wire) {
    m.usage = Usage::over;
  }
  if (!slope_mode_ && m.recent_delay > m.base_delay + kStandingQueue) m.usage = Usage::over;
  return m;
}

double RateCtl::decreased(const Measured& m, Micros now) {
  const double overhead = 1 + static_cast<double>(parity_) / 100;
  double base = rate_;
  if (jump_mode_ && m.has_delivered) base = std::min(base, m.delivered);
  // Behind a queue that grows steeply the delivered rate of the last 300 ms still holds what
  // came before; the latest reports, the queue's growth and the latest burst that queued tell
  // the path as it is now. Jitter alone makes none of them steep.
  if (jump_mode_ && m.steep > kSteepOveruse) {
    if (m.has_queued) base = std::min(base, m.queued);
    if (m.steep_rate > 0) base = std::min(base, m.steep_rate);
    for (auto it = capacity_.rbegin(); it != capacity_.rend(); ++it) {
      if (older_than(it->complete_at, kLatestWindow, now)) break;
      if (it->queuing > kHeldQueue) {
        base = std::min(base, it->kbps / overhead);
        break;
      }
    }
  }
  delay_at_decrease_ = std::max<int64_t>(m.recent_delay, 1);
  if (m.has_delivered) {
    link_estimate_ = jump_mode_ ? std::min(base, m.delivered) : m.delivered;
    link_estimate_at_ = now;
  }
  const double queue_s = static_cast<double>(std::max<int64_t>(m.recent_delay, 0)) / kSeconds;
  double r = kBeta * std::max(kLeastDrainShare, 1 - queue_s) * base;
  if (competing_) r = std::max(r, kFairShare * uncontested_);
  last_decrease_ = now;
  ++decrease_total_;
  push_bounded(cuts_, now);
  return std::min(std::clamp(r, floor_, ceiling_), std::max(rate_, floor_));
}

double RateCtl::grown(const Measured& m, Micros now) {
  // Growth is by the time since the last tick; the first tick has none behind it.
  const Micros step = last_tick_ == 0 || now < last_tick_ ? 0 : now - last_tick_;
  const double dt = static_cast<double>(std::min(step, kLongestStep)) / kSeconds;
  const double overhead = 1 + static_cast<double>(parity_) / 100;
  double r = rate_;
  // Outgrown, shown short by the bursts, or not confirmed by an overuse for a while: the path
  // may have more to give.
  const bool bursts_room = m.has_capacity && m.bursts / overhead > kRoom * link_estimate_;
  if (link_estimate_ > 0 && (r > kOutgrown * link_estimate_ || bursts_room ||
                             older_than(link_estimate_at_, kEstimateKeep, now))) {
    link_estimate_ = 0;
  }
  if (link_estimate_ > 0 && r >= kNearShare * link_estimate_) {
    r += kAdditive * link_estimate_ * dt;
  } else {
    const bool room =
        jump_mode_ && link_estimate_ == 0 && m.has_capacity && m.capacity / overhead > kRoom * r;
    r *= 1 + (room ? kGrowFast : kGrowSlow) * dt;
  }
  if (m.has_delivered) r = std::min(r, kDeliveredBound * m.delivered + kDeliveredSlack);
  return std::clamp(std::max(r, rate_), floor_, ceiling_);
}

double RateCtl::new_rate(const Measured& m, Micros now) {
  const uint64_t events = m.losses + m.reports;
  const double loss = events == 0 ? 0 : static_cast<double>(m.losses) / static_cast<double>(events);
  const bool heavy = loss > kHeavyLoss;
  const bool escalating =
      m.trend > 0 &&
      m.recent_delay > static_cast<int64_t>(kEscalation * static_cast<double>(delay_at_decrease_)) +
                           kEscalationSlack;
  const bool answered =
      m.fresh < kFreshFrames && now < last_decrease_ + kStaleAfterDecrease && !escalating;
  // At or below a fair share against a flow that holds the queue, nothing cuts.
  const double fair = kFairShare * uncontested_;
  const bool holding = competing_ && rate_ <= fair;
  if (m.overdue >= kOverdueFrames && !holding) return starved(m, now);
  const Micros gap = escalating ? kEscalationGap : kDecreaseGap;
  if (m.usage == Usage::over && !answered && !holding && now >= last_decrease_ + gap) {
    return decreased(m, now);
  }
  // Losses within a second of a cut were most likely answered by it; against a flow that holds
  // the queue, the losses of a fair share are its price.
  if (heavy && !holding && now >= last_loss_cut_ + kLossCutGap &&
      now >= last_decrease_ + kStaleAfterDecrease) {
    last_loss_cut_ = now;
    last_decrease_ = now;
    ++decrease_total_;
    push_bounded(cuts_, now);
    double r = rate_ * (1 - 0.5 * loss);
    if (competing_) r = std::max(r, std::min(rate_, kFairShare * uncontested_));
    return std::clamp(r, floor_, ceiling_);
  }
  // Every loss of the last second, answered or not, may say the path is full.
  const auto all_losses =
      static_cast<uint64_t>(std::count_if(loss_events_.begin(), loss_events_.end(), [&](Micros t) {
        return !older_than(t, kLossKeep, now);
      }));
  const bool lossy =
      static_cast<double>(all_losses) > kGrowLoss * static_cast<double>(all_losses + m.reports);
  // Against a flow that holds the queue full, losses come with the share: below a fair share
  // the rate grows back to it whatever the delay and the losses do, and above it only heavy
  // loss stops growth.
  if (competing_ && rate_ < fair && now >= last_decrease_ + kGrowAfterDecrease) {
    const Micros step = last_tick_ == 0 || now < last_tick_ ? 0 : now - last_tick_;
    const double dt = static_cast<double>(std::min(step, kLongestStep)) / kSeconds;
    return std::clamp(std::min(fair, rate_ * (1 + kGrowFast * dt)), floor_, ceiling_);
  }
  if (heavy || (lossy && !competing_) || m.usage != Usage::normal ||
      now < last_decrease_ + kGrowAfterDecrease) {
    return rate_;
  }
  return grown(m, now);
}

double RateCtl::starved(const Measured& m, Micros now) {
  // The overdue frames are lost, and this cut answers them.
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (older_than(it->second.at, m.overdue_after, now)) {
      it = sent_.erase(it);
      record_loss(now);
      losses_.pop_back();
    } else {
      ++it;
    }
  }
  last_decrease_ = now;
  ++decrease_total_;
  push_bounded(cuts_, now);
  double r = kCutStarved * rate_;
  if (competing_) r = std::max(r, std::min(rate_, kFairShare * uncontested_));
  return std::clamp(r, floor_, ceiling_);
}

void RateCtl::follow_competition(const Measured& m, Micros now) {
  if (m.queue < kShortQueue) {
    // Another flow that backs off leaves the queue short for a moment; only a path short for
    // a while is ours alone, and only then does what it delivers replace the fair-share basis.
    queue_held_since_ = 0;
    if (short_since_ == 0) short_since_ = now;
    const bool alone = now >= short_since_ + kAloneAfter;
    if (alone) competing_ = false;
    if (m.has_delivered && m.usage != Usage::over) {
      uncontested_ = alone ? std::max(m.delivered, uncontested_ * kUncontestedDecay)
                           : std::max(uncontested_, m.delivered);
    }
    return;
  }
  short_since_ = 0;
  if (m.queue < kHeldQueue) return;
  // A queue that drains is answering our cut: ours, and no verdict until it stands again.
  if (m.usage == Usage::under) {
    queue_held_since_ = 0;
    return;
  }
  if (queue_held_since_ == 0) {
    queue_held_since_ = now;
    held_cut_at_ = 0;
  }
  // A queue of ours drains after a cut to a share of what is delivered; one that stands a
  // second after such a cut is held by someone else. (The cut may have come as the queue
  // built, just before it counted as standing; later cuts, which the other flow may well
  // cause, do not put the verdict off.)
  if (held_cut_at_ == 0 && last_decrease_ != 0 &&
      last_decrease_ + kHeldAfterCut > queue_held_since_) {
    held_cut_at_ = last_decrease_;
  }
  if (now >= queue_held_since_ + kHeldFor && held_cut_at_ != 0 &&
      now >= held_cut_at_ + kHeldAfterCut && uncontested_ > 0) {
    competing_ = true;
  }
}

uint32_t RateCtl::new_parity(Micros now) const {
  uint32_t p = kParityCalm;
  // A controller that never lost anything stays calm, even when the clock itself is younger
  // than the hold.
  if (loss_total_ > 0 && now < last_loss_ + kParityHold) {
    p = loss_events_.size() >= kLossierEvents ? kParityLossier : kParityLossy;
  }
  // Losses near a cut of ours (before it or after) came with congestion, however short the
  // queue that dropped them.
  const auto near_cut = [&](Micros t) {
    return std::any_of(cuts_.begin(), cuts_.end(),
                       [&](Micros c) { return (c >= t ? c - t : t - c) <= kCongestionLossNear; });
  };
  const auto link = static_cast<std::size_t>(std::count_if(link_losses_.begin(), link_losses_.end(),
                                                           [&](Micros t) { return !near_cut(t); }));
  if (link >= kLinkLossEvents) p = kParityLossier;
  if (!lengths_.empty()) {
    std::vector<int64_t> lengths(lengths_.begin(), lengths_.end());
    const auto length = static_cast<uint64_t>(pick_sorted(std::move(lengths), 1, 2));
    const uint64_t shards = std::max<uint64_t>(1, (length + kShardBytes - 1) / kShardBytes);
    // ceil(shards x p / 100) >= 2 needs p > 100 / shards.
    const auto two = static_cast<uint32_t>(100 / shards + 1);
    if (two <= kParityMinShardsCap) p = std::max(p, two);
  }
  return p;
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
  last_delivered_ = m.delivered;

  follow_competition(m, now);
  rate_ = new_rate(m, now);  // with the parity the frames were sent with
  parity_ = new_parity(now);
  // More parity must not put more on the wire than the rate just chosen: what the path
  // carries is shared out anew between data and parity.
  if (parity_ > parity_before) {
    rate_ = std::max(floor_, rate_ * (100 + static_cast<double>(parity_before)) /
                                 (100 + static_cast<double>(parity_)));
  }
  frame_rate_ = new_frame_rate(rate_);
  last_tick_ = now;
  return whole_kbps(rate_) != kbps_before || parity_ != parity_before ||
         frame_rate_ != frame_rate_before;
}

}  // namespace raze
