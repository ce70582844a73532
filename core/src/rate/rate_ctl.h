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
    bool slope = true;        // require a rising delay trend before acting on delay alone
    bool jump = true;         // halve on heavy loss and cut straight to the capacity level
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
  double last_capacity() const { return last_capacity_; }  // 0 without an estimate
  double last_slope() const { return last_slope_; }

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
  };
  struct CapacitySample {
    Micros complete_at = 0;
    double kbps = 0;
  };

  // What tick measures over the sample windows.
  struct Measured {
    int64_t recent_delay = 0;   // queuing delay, 90th percentile of the last 300 ms
    int64_t base_delay = 0;     // queuing delay, median of all samples, capped
    bool has_capacity = false;  // enough burst samples for an estimate
    double capacity = 0;        // kbit/s, 0 without an estimate
    bool has_latest = false;    // three bursts came in the last second
    double latest = 0;          // kbit/s, their median: the path as it is now
    bool standing = false;      // a long queue that what we send keeps full
    uint64_t reports = 0;       // frames reported in the last second
    uint64_t losses = 0;        // losses in the last second
    double slope = 0;           // trend of the queuing delay over the last 500 ms
    bool trend = false;         // the delay is rising, or the trend test is off
  };
  struct Congestion {
    bool congested = false;
    bool heavy_loss = false;
  };
  // The stages of tick, in order.
  Measured measure(Micros now) const;
  static Congestion congestion(const Measured& m);
  double new_rate(const Measured& m, const Congestion& c, Micros now);
  uint32_t new_parity(Micros now) const;
  // The capacity estimate, or less while a recent congestion showed less.
  double usable_capacity(const Measured& m, Micros now) const;
  uint32_t new_frame_rate(double rate) const;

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
  Micros last_increase_ = 0;
  Micros last_loss_ = 0;
  Micros hold_until_ = 0;
  int64_t delay_at_decrease_ = 0;
  double congested_capacity_ = 0;  // what the latest bursts measured at the last decrease
  Micros congested_at_ = 0;

  int64_t last_recent_delay_ = 0;
  int64_t last_base_delay_ = 0;
  double last_capacity_ = 0;
  double last_slope_ = 0;
};

}  // namespace raze
