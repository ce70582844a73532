#pragma once
// Rate controller of one video stream: picks the encoder's bit rate, frame rate and parity
// percentage from what was sent, what the receiver reported complete and what it lost.
// It never reads a clock: every time is engine-clock microseconds passed in by the caller,
// and it only moves in tick(). Not thread-safe; the owner serialises calls.

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "clock/clock.h"

namespace raze {

class RateCtl {
 public:
  struct Config {
    double start = 0;         // starting rate, kbit/s
    double floor = 400;       // lowest rate, kbit/s
    double ceiling = 0;       // highest rate, kbit/s: the stream's configured rate
    uint32_t parity = 0;      // forward error correction percentage until the first tick
    uint32_t frame_rate = 0;  // configured frames per second
    bool slope = true;        // act on a rising delay only (off: a standing queue is overuse too)
    bool jump = true;         // cut to a share of the delivered rate; grow fast into seen room
  };

  // A third of the ceiling, kept within 2000..8000 kbit/s and never above the ceiling.
  static double start_rate(double ceiling);
  // Friend sessions start lower still: never above 4000 kbit/s.
  static double guest_start_rate(double ceiling);

  explicit RateCtl(const Config& config);

  // A frame left: when link_send_frame was entered, bytes handed to the socket, encoded length,
  // and whether it went out unpaced (a burst, used to measure capacity).
  void on_sent(uint32_t frame, Micros sent_at, uint64_t bytes, uint64_t length, bool burst);
  // The receiver had the frame complete at complete_at, its first shard having arrived at
  // first_at (0 when unknown).
  void on_whole(uint32_t frame, Micros complete_at, Micros first_at);
  // The receiver lost data and asked for a key frame.
  void on_loss(Micros now);
  // This host's own socket dropped datagrams for want of room until `at`: the reports of
  // frames sent before then may have been among them, so those still unreported are no
  // longer waited for and never count as lost.
  void on_receive_overflow(Micros at);
  // Re-decides; true when the whole-kbit/s rate, the frame rate or the parity changed.
  bool tick(Micros now);

  double rate() const { return rate_; }
  // The rate as the encoder takes it: clamped to 0..4294967295 and truncated.
  uint32_t rate_kbps() const;
  uint32_t frame_rate() const { return frame_rate_; }
  uint32_t parity() const { return parity_; }
  double floor() const { return floor_; }
  double ceiling() const { return ceiling_; }

  // What the last tick measured, for reporting.
  int64_t last_recent_delay() const { return last_recent_delay_; }
  int64_t last_base_delay() const { return last_base_delay_; }
  // The capacity estimate: what the bursts read, bounded by what the path delivers; 0 without
  // one.
  double last_capacity() const { return last_capacity_; }
  double last_slope() const { return last_slope_; }
  // Encoded kbit/s the receiver reported complete over the last second; 0 without enough
  // reports.
  double last_delivered() const { return last_delivered_; }
  // The delay trend (µs of queue growth over the trend gain) and the threshold it meets.
  double last_trend() const { return trend_; }
  double last_threshold() const { return threshold_; }
  // Another flow holds the bottleneck's queue full: the rate keeps at least a fair share.
  bool competing() const { return competing_; }

  uint64_t early_count() const { return early_count_; }
  uint64_t complete_count() const { return complete_count_; }
  uint64_t loss_total() const { return loss_total_; }
  uint64_t decrease_total() const { return decrease_total_; }

 private:
  struct Sent {
    Micros at = 0;
    uint64_t bytes = 0;
    uint64_t length = 0;
    bool burst = false;
  };
  struct Early {
    Micros complete_at = 0;
    Micros first_at = 0;
  };
  struct DelaySample {
    Micros complete_at = 0;
    int64_t queuing = 0;
    Micros sent_at = 0;
    uint64_t bytes = 0;   // handed to the socket
    uint64_t length = 0;  // encoded
  };
  struct CapacitySample {
    Micros complete_at = 0;
    double kbps = 0;
    int64_t queuing = 0;
  };
  enum class Usage { normal, over, under };

  // What tick measures over the sample windows.
  struct Measured {
    int64_t recent_delay = 0;   // queuing delay, 90th percentile of the last 300 ms
    int64_t base_delay = 0;     // queuing delay, median of all samples, capped
    int64_t queue = 0;          // queuing delay, median of the last second
    bool has_capacity = false;  // an estimate from enough bursts
    double capacity = 0;        // kbit/s on the wire, bounded by the delivered rate
    double bursts = 0;          // the same before the link estimate bounds it
    bool has_delivered = false;
    double delivered = 0;       // encoded kbit/s reported complete over the last second
    double delivered_wire = 0;  // the same in bytes handed to the socket
    double sending_wire = 0;    // kbit/s handed to the socket over the last second
    bool has_queued = false;
    double queued = 0;     // encoded kbit/s of the latest reports: the path's rate behind a queue
    uint64_t reports = 0;  // frames reported in the last second
    uint64_t losses = 0;   // losses in the last second
    double slope = 0;      // trend of the queuing delay over the last 500 ms
    Usage usage = Usage::normal;
    std::size_t fresh = 0;     // frames of the trend sent after the last decrease
    double trend = 0;          // the detector's trend, µs
    std::size_t overdue = 0;   // frames unreported well past the usual delay
    Micros overdue_after = 0;  // that delay
    double steep = 0;          // slope of the queuing delay over the latest few frames
    double steep_rate = 0;     // encoded kbit/s the path let through of them
  };
  // The stages of tick, in order.
  Measured measure(Micros now) const;
  double new_rate(const Measured& m, Micros now);
  double decreased(const Measured& m, Micros now);
  double grown(const Measured& m, Micros now);
  double starved(const Measured& m, Micros now);
  void follow_competition(const Measured& m, Micros now);
  uint32_t new_parity(Micros now) const;
  uint32_t new_frame_rate(double rate) const;

  // The delay-gradient detector, fed once per measured report.
  void detect(Micros complete_at);
  void record_loss(Micros now);
  void write_off(Micros now);
  void expire(Micros now);
  // Appends a sample and keeps the queue within its hard bound.
  template <class T>
  static void push_bounded(std::deque<T>& queue, T value);

  std::deque<std::pair<uint64_t, int64_t>> delay_floor_;  // (whole second, lowest delay)
  std::deque<DelaySample> delays_;
  std::deque<CapacitySample> capacity_;
  std::deque<Micros> losses_;
  std::deque<std::pair<Micros, uint64_t>> sends_;  // (send time, bytes): the sending rate
  std::deque<Micros> loss_events_;                 // kept for the parity's memory
  std::deque<Micros> link_losses_;                 // losses with no queue behind them
  std::deque<Micros> cuts_;                        // when the rate was cut
  std::deque<uint64_t> lengths_;                   // encoded lengths of the latest frames
  std::map<uint32_t, Sent> sent_;
  std::map<uint32_t, Early> early_;

  double rate_ = 0;
  double floor_ = 0;
  double ceiling_ = 0;
  uint32_t parity_ = 0;
  uint32_t frame_rate_ = 0;
  uint32_t configured_frame_rate_ = 0;
  bool slope_mode_ = true;
  bool jump_mode_ = true;

  uint64_t early_count_ = 0;
  uint64_t complete_count_ = 0;
  uint64_t loss_total_ = 0;
  uint64_t decrease_total_ = 0;
  Micros last_decrease_ = 0;
  int64_t delay_at_decrease_ = 0;
  Micros last_loss_cut_ = 0;
  Micros last_loss_ = 0;
  Micros last_tick_ = 0;

  // Detector state.
  double trend_ = 0;        // µs
  double threshold_ = 0;    // µs
  Micros last_detect_ = 0;  // completion time of the last report it saw
  Usage usage_ = Usage::normal;

  // The path's rate as the delivered rate showed it at the last overuse (encoded kbit/s), 0
  // when unknown or outgrown.
  double link_estimate_ = 0;
  Micros link_estimate_at_ = 0;
  // Delivered encoded kbit/s while the queue was short: what the path gives us alone.
  double uncontested_ = 0;
  Micros short_since_ = 0;  // since when the queue has been short; 0: it is not
  Micros queue_held_since_ = 0;
  Micros held_cut_at_ =
      0;  // the first cut of ours while it stood  // since when a full, flat queue stands; 0: none
  bool competing_ = false;

  int64_t last_recent_delay_ = 0;
  int64_t last_base_delay_ = 0;
  double last_capacity_ = 0;
  double last_slope_ = 0;
  double last_delivered_ = 0;
};

}  // namespace raze
