#pragma once
// What one connection received, and its one-screen and JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "overlays.h"
#include "sharing.h"
#include "sound_receiver.h"

namespace raze::sim {

struct Summary {
  double seconds = 0;            // from the session's confirmation to its end
  uint64_t frames_complete = 0;  // every block whole, parity repairs included
  uint64_t frames_rebuilt = 0;   // complete only thanks to parity
  uint64_t frames_lost = 0;      // given up: a key frame was asked for
  uint64_t frames_written = 0;   // complete and decodable, written to the stream files
  uint64_t shards = 0;           // video shards received
  uint64_t shards_dropped = 0;   // thrown away on purpose before reassembly
  uint64_t shards_rebuilt = 0;   // data shards restored from parity
  uint64_t frame_bytes = 0;      // bytes of the complete frames
  uint64_t received_bytes = 0;   // datagram bytes received in the session
  double mbps = 0;               // received_bytes over the time video flowed
  double latency_p50_ms = 0;     // capture on the host to complete here, host clock
  double latency_p99_ms = 0;
  uint64_t key_requests = 0;
  SoundCounts sound;
  double rtt_ms = 0;            // median ping round trip
  int64_t clock_offset_us = 0;  // host clock minus ours
  uint32_t inputs_sent = 0;
  bool inputs_acked = false;
  double input_rtt_p50_ms = 0;  // an input message's first send to its acknowledgement
  double input_rtt_max_ms = 0;
  std::string codec;           // from the host's description
  bool as_friend = false;      // joined on a ticket rather than as a paired headset
  bool ended_by_host = false;  // the host said bye
  uint64_t statistics_sent = 0;
  OverlaySummary overlays;  // cursor, shapes, colours, text focus
  SharingSummary sharing;   // what the host said about our friends
};

// The value at fraction q (0..1) of the sorted samples, nearest rank; 0 for none.
double percentile(std::vector<double> samples, double q);

// A few lines for a person.
std::string format_summary(const Summary& s);
// One JSON object.
std::string summary_json(const Summary& s);

}  // namespace raze::sim
