#pragma once
// The friend state message (type 0xA1) that keeps the sharer's headset informed:
//   type, limit (u8), capacity kbit/s (u32), row count (u8), 16-byte rows, candidate text
//   length (u16), candidate text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "friends/ticket.h"

namespace raze {

struct FriendRow {
  TicketId id{};
  uint8_t state = 0;
  uint8_t path = 0;
  uint32_t kbps = 0;  // the friend's current rate; 0 without a session
};

struct FriendState {
  uint8_t limit = 0;
  uint32_t capacity_kbps = 0;
  std::vector<FriendRow> rows;  // at most 255 (tickets are far fewer)
  std::string cands;            // at most 65535 bytes
};

constexpr std::size_t kFriendRowSize = 16;

std::vector<uint8_t> write_friend_state(const FriendState& state);
// The reading side, as the sharer's headset does it; nothing for a malformed message.
std::optional<FriendState> read_friend_state(std::span<const uint8_t> message);

// Resending a state unchanged within this time is pointless; the maintenance step sends no
// more often than this.
constexpr Micros kFriendStateEvery = 2 * kSeconds;

struct LastState {
  std::vector<uint8_t> bytes;
  std::optional<Micros> at;
};

// Whether `bytes` should go out now. Forced: unless identical to the last within 2 s.
// Not forced: only when tickets exist and nothing was sent in the last 2 s.
bool state_due(const LastState& last, std::span<const uint8_t> bytes, bool force,
               bool tickets_exist, Micros now);

}  // namespace raze
