#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace raze::sim {

double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(q * static_cast<double>(samples.size()));
  const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return samples[std::min(i, samples.size() - 1)];
}

std::string format_summary(const Summary& s) {
  char buf[1024];
  std::string out;
  std::snprintf(buf, sizeof buf,
                "frames: %llu complete (%llu rebuilt by parity), %llu lost, %llu written\n",
                static_cast<unsigned long long>(s.frames_complete),
                static_cast<unsigned long long>(s.frames_rebuilt),
                static_cast<unsigned long long>(s.frames_lost),
                static_cast<unsigned long long>(s.frames_written));
  out += buf;
  std::snprintf(buf, sizeof buf,
                "shards: %llu received, %llu dropped on purpose, %llu rebuilt; key frames asked: "
                "%llu\n",
                static_cast<unsigned long long>(s.shards),
                static_cast<unsigned long long>(s.shards_dropped),
                static_cast<unsigned long long>(s.shards_rebuilt),
                static_cast<unsigned long long>(s.key_requests));
  out += buf;
  std::snprintf(buf, sizeof buf, "bytes: %llu in frames, %llu received, %.2f Mbit/s over %.1f s\n",
                static_cast<unsigned long long>(s.frame_bytes),
                static_cast<unsigned long long>(s.received_bytes), s.mbps, s.seconds);
  out += buf;
  std::snprintf(buf, sizeof buf, "latency capture to complete: p50 %.2f ms, p99 %.2f ms\n",
                s.latency_p50_ms, s.latency_p99_ms);
  out += buf;
  std::snprintf(buf, sizeof buf,
                "sound: %llu packets decoded (%llu from the repeated copy), %llu gaps, %llu "
                "missing\n",
                static_cast<unsigned long long>(s.sound.decoded),
                static_cast<unsigned long long>(s.sound.recovered),
                static_cast<unsigned long long>(s.sound.gaps),
                static_cast<unsigned long long>(s.sound.missing));
  out += buf;
  std::snprintf(buf, sizeof buf, "round trip: %.2f ms, host clock offset %lld us\n", s.rtt_ms,
                static_cast<long long>(s.clock_offset_us));
  out += buf;
  if (s.inputs_sent > 0) {
    std::snprintf(buf, sizeof buf, "input: %u messages, %s\n", s.inputs_sent,
                  s.inputs_acked ? "all acknowledged" : "NOT all acknowledged");
    out += buf;
  }
  return out;
}

std::string summary_json(const Summary& s) {
  char buf[2048];
  std::snprintf(
      buf, sizeof buf,
      "{\"seconds\":%.3f,\"codec\":\"%s\",\"frames_complete\":%llu,\"frames_rebuilt\":%llu,"
      "\"frames_lost\":%llu,\"frames_written\":%llu,\"shards\":%llu,\"shards_dropped\":%llu,"
      "\"shards_rebuilt\":%llu,\"frame_bytes\":%llu,\"received_bytes\":%llu,\"mbps\":%.3f,"
      "\"latency_p50_ms\":%.3f,\"latency_p99_ms\":%.3f,\"key_requests\":%llu,"
      "\"sound_messages\":%llu,\"sound_decoded\":%llu,\"sound_recovered\":%llu,"
      "\"sound_gaps\":%llu,\"sound_missing\":%llu,\"rtt_ms\":%.3f,\"clock_offset_us\":%lld,"
      "\"inputs_sent\":%u,\"inputs_acked\":%s}\n",
      s.seconds, s.codec.c_str(), static_cast<unsigned long long>(s.frames_complete),
      static_cast<unsigned long long>(s.frames_rebuilt),
      static_cast<unsigned long long>(s.frames_lost),
      static_cast<unsigned long long>(s.frames_written), static_cast<unsigned long long>(s.shards),
      static_cast<unsigned long long>(s.shards_dropped),
      static_cast<unsigned long long>(s.shards_rebuilt),
      static_cast<unsigned long long>(s.frame_bytes),
      static_cast<unsigned long long>(s.received_bytes), s.mbps, s.latency_p50_ms, s.latency_p99_ms,
      static_cast<unsigned long long>(s.key_requests),
      static_cast<unsigned long long>(s.sound.messages),
      static_cast<unsigned long long>(s.sound.decoded),
      static_cast<unsigned long long>(s.sound.recovered),
      static_cast<unsigned long long>(s.sound.gaps),
      static_cast<unsigned long long>(s.sound.missing), s.rtt_ms,
      static_cast<long long>(s.clock_offset_us), s.inputs_sent, s.inputs_acked ? "true" : "false");
  return buf;
}

}  // namespace raze::sim
