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
// Asks the host to send every piece of a cursor shape again.
std::vector<uint8_t> shape_resend_request(uint32_t shape);

// What the statistics message reports. The host passes the figures on untouched, so their
// meaning is ours: how the receiving side is doing.
struct Statistics {
  uint8_t streams = 0;  // video streams that completed a frame
  uint32_t rtt_us = 0;  // median ping round trip
  uint64_t frames_complete = 0;
  uint64_t frames_lost = 0;
  uint64_t shards = 0;
  uint64_t shards_rebuilt = 0;
  uint64_t received_bytes = 0;
  uint32_t sound_decoded = 0;  // sound packets played
};
// The 50-byte statistics message.
std::vector<uint8_t> statistics_message(const Statistics& s);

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

struct CursorPosition {
  uint32_t sequence = 0;  // one counter per host, for every stream
  uint8_t stream = 0;
  uint16_t x = 0, y = 0;  // 0..65535 across the stream's picture
  bool visible = false;
  uint32_t shape = 0;
  bool operator==(const CursorPosition&) const = default;
};
std::optional<CursorPosition> read_cursor_position(std::span<const uint8_t> m);

// One piece of a cursor image: RGBA rows, cut into pieces of up to 1000 bytes.
struct ShapePiece {
  uint32_t shape = 0;
  uint16_t width = 0, height = 0;
  uint16_t hot_x = 0, hot_y = 0;
  uint32_t total = 0;   // image bytes in all
  uint32_t offset = 0;  // of this piece in the image
  std::span<const uint8_t> bytes;
};
std::optional<ShapePiece> read_shape_piece(std::span<const uint8_t> m);

// A coarse grid of the picture's colours, RGB per cell, row by row.
struct Colours {
  uint8_t stream = 0;
  uint8_t width = 0, height = 0;
  std::span<const uint8_t> rgb;
};
std::optional<Colours> read_colours(std::span<const uint8_t> m);

// Whether a text field on the host has the keyboard focus.
std::optional<bool> read_text_focus(std::span<const uint8_t> m);

}  // namespace raze::sim
