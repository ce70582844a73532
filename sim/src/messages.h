#pragma once
// The session messages the headset sends, and the reading of the ones it receives besides
// video shards.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clock/clock.h"

namespace raze::sim {

std::vector<uint8_t> ping_message(Micros local_now);
// A frame complete at `complete_host`, its first shard in at `first_host` (host clock).
std::vector<uint8_t> frame_report(uint8_t stream, uint32_t frame, Micros complete_host,
                                  Micros first_host);
// `full`: the decoder has nothing to go on; otherwise a frame was lost.
std::vector<uint8_t> key_frame_request(uint8_t stream, bool full);
std::vector<uint8_t> bye_message();
// Numbered input: sequence and the events back to back.
std::vector<uint8_t> input_message(uint32_t sequence, std::span<const uint8_t> events);

struct PingReply {
  Micros sent = 0;  // our stamp, echoed
  Micros host = 0;  // the host's clock when it replied
};
std::optional<PingReply> read_ping_reply(std::span<const uint8_t> m);

// The next input sequence number the host expects.
std::optional<uint32_t> read_input_ack(std::span<const uint8_t> m);

struct SoundMessage {
  uint32_t sequence = 0;
  Micros capture_us = 0;
  std::span<const uint8_t> packet;
  std::span<const uint8_t> previous;
};
std::optional<SoundMessage> read_sound(std::span<const uint8_t> m);

}  // namespace raze::sim
