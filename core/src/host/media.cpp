// Sound, cursor, colour and text-focus messages. Each is built once and sealed separately for
// every receiver: friend sessions first, then the current headset session. Senders run on the
// caller's thread; the cursor counter and the shape store are locked only while updated.

#include <algorithm>
#include <limits>

#include "host/host.h"

namespace raze {
namespace {

constexpr std::size_t kShapePiece = 1000;
// Above this many stored shapes the store is emptied before the next one goes in.
constexpr std::size_t kMaxStoredShapes = 64;

// Sound goes only to friends that asked for it; everything else to every friend.
enum class FriendReach { All, TakingSound };

// Friend sessions that take `reach`, in the order of the friend list.
void send_to_friends(Host& host, FriendReach reach, std::span<const uint8_t> plaintext) {
  host.friends().send_to_all(plaintext, reach == FriendReach::TakingSound);
}

// Pointer coordinates and hot spots outside 0..65535 would wrap to the far edge.
uint16_t clamp_u16(int32_t v) {
  return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, std::numeric_limits<uint16_t>::max()));
}

// One piece message per 1000 image bytes; an empty image still gives one piece.
std::vector<std::vector<uint8_t>> cut_shape(uint32_t id, uint16_t width, uint16_t height,
                                            uint16_t hot_x, uint16_t hot_y,
                                            std::span<const uint8_t> rgba) {
  const std::size_t count = std::max<std::size_t>(1, (rgba.size() + kShapePiece - 1) / kShapePiece);
  std::vector<std::vector<uint8_t>> pieces;
  pieces.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * kShapePiece;
    const std::size_t len = std::min(kShapePiece, rgba.size() - from);
    MessageWriter w;
    w.out().reserve(wire::kShapeHeader + len);
    w.u8(wire::kCursorShape).u32(id).u16(width).u16(height).u16(hot_x).u16(hot_y);
    w.u32(static_cast<uint32_t>(rgba.size())).u32(static_cast<uint32_t>(from));
    w.bytes(rgba.subspan(from, len));
    pieces.push_back(w.take());
  }
  return pieces;
}

}  // namespace

void Host::send_audio(std::span<const uint8_t> plaintext) {
  // Sealing buffer reused across packets of the capture thread.
  thread_local std::vector<uint8_t> out;
  send_to_friends(*this, FriendReach::TakingSound, plaintext);
  if (const auto current = session()) send_inner(*current, plaintext, out);
}

void Host::send_cursor(uint8_t stream, int32_t x, int32_t y, bool visible, int32_t shape) {
  uint32_t sequence;
  {
    std::lock_guard lock(cursor_mutex_);
    sequence = ++cursor_sequence_;
  }
  MessageWriter w;
  w.u8(wire::kCursorPosition).u32(sequence).u8(stream).u16(clamp_u16(x)).u16(clamp_u16(y));
  w.u8(visible ? 1 : 0).u32(static_cast<uint32_t>(shape));
  if (stream == 0) send_to_friends(*this, FriendReach::All, w.out());
  std::vector<uint8_t> out;
  if (const auto current = session()) send_inner(*current, w.out(), out);
}

void Host::set_cursor_shape(int32_t shape, int32_t width, int32_t height, int32_t hot_x,
                            int32_t hot_y, std::span<const uint8_t> rgba) {
  // The piece header carries 16-bit sizes and a 32-bit total: an image that disagrees with
  // its size, or is too large to describe, would reach the receiver garbled.
  const auto w16 = static_cast<uint16_t>(width), h16 = static_cast<uint16_t>(height);
  const uint64_t expected = uint64_t{w16} * h16 * 4;
  if (rgba.size() != expected || expected > std::numeric_limits<uint32_t>::max()) return;

  const auto id = static_cast<uint32_t>(shape);
  auto pieces = cut_shape(id, w16, h16, clamp_u16(hot_x), clamp_u16(hot_y), rgba);
  const auto to_send = pieces;
  {
    std::lock_guard lock(shapes_mutex_);
    if (shapes_.size() > kMaxStoredShapes) shapes_.clear();
    shapes_[id] = std::move(pieces);
  }
  for (const auto& piece : to_send) send_to_friends(*this, FriendReach::All, piece);
  std::vector<uint8_t> out;
  if (const auto current = session()) {
    for (const auto& piece : to_send) send_inner(*current, piece, out);
  }
}

void Host::send_colors(uint8_t stream, uint32_t width, uint32_t height,
                       std::span<const uint8_t> rgb) {
  const auto w8 = static_cast<uint8_t>(width), h8 = static_cast<uint8_t>(height);
  if (rgb.size() != std::size_t{w8} * h8 * 3) return;
  MessageWriter w;
  w.out().reserve(4 + rgb.size());
  w.u8(wire::kColours).u8(stream).u8(w8).u8(h8).bytes(rgb);
  if (stream == 0) send_to_friends(*this, FriendReach::All, w.out());
  std::vector<uint8_t> out;
  if (const auto current = session()) send_inner(*current, w.out(), out);
}

void Host::send_text_focus(bool focused) {
  const uint8_t message[] = {wire::kTextFocus, focused ? uint8_t{1} : uint8_t{0}};
  std::vector<uint8_t> out;
  if (const auto current = session()) send_inner(*current, message, out);
}

void Host::resend_shape(Session& link, uint32_t id, std::vector<uint8_t>& out) {
  if (!link.take_shape_resend(now_us())) return;
  std::vector<std::vector<uint8_t>> pieces;
  {
    std::lock_guard lock(shapes_mutex_);
    if (const auto it = shapes_.find(id); it != shapes_.end()) pieces = it->second;
  }
  for (const auto& piece : pieces) send_inner(link, piece, out);
}

}  // namespace raze
