/*
 * Writes and reads the friend state message and decides when it is sent. Writer and reader share
 * one layout: a 7-byte head, 16-byte rows, then length-prefixed text, so a change to one must be
 * matched in the other. The writer cuts oversized lists and text to what their count fields can
 * hold.
 */
#include "friends/state.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "proto/wire.h"

namespace raze {

std::vector<uint8_t> write_friend_state(const FriendState& state) {
  const std::size_t rows = std::min<std::size_t>(state.rows.size(), 255);
  const std::size_t cands =
      std::min<std::size_t>(state.cands.size(), std::numeric_limits<uint16_t>::max());
  MessageWriter w;
  // The 9 is the 7-byte head plus the 2-byte text length.
  w.out().reserve(9 + kFriendRowSize * rows + cands);
  w.u8(wire::kFriendState).u8(state.limit).u32(state.capacity_kbps);
  w.u8(static_cast<uint8_t>(rows));
  for (std::size_t i = 0; i < rows; ++i) {
    const FriendRow& r = state.rows[i];
    // The closing zero u16 pads the row to 16 bytes: 8 + 1 + 1 + 4 + 2. The reader skips it.
    w.bytes(r.id).u8(r.state).u8(r.path).u32(r.kbps).u16(0);
  }
  w.u16(static_cast<uint16_t>(cands)).text(std::string_view(state.cands).substr(0, cands));
  return w.take();
}

std::optional<FriendState> read_friend_state(std::span<const uint8_t> m) {
  if (m.size() < 7 || m[0] != wire::kFriendState) return std::nullopt;
  FriendState s;
  s.limit = m[1];
  s.capacity_kbps = wire::u32(m.data() + 2);
  const std::size_t rows = m[6];
  const std::size_t at = 7 + kFriendRowSize * rows;
  // Checked before any row is read: with 2 rows the text length sits at 39, so at least 41 bytes
  // are needed.
  if (m.size() < at + 2) return std::nullopt;
  for (std::size_t i = 0; i < rows; ++i) {
    const uint8_t* p = m.data() + 7 + kFriendRowSize * i;
    FriendRow r;
    std::memcpy(r.id.data(), p, r.id.size());
    r.state = p[8];
    r.path = p[9];
    r.kbps = wire::u32(p + 10);
    s.rows.push_back(r);
  }
  const std::size_t n = wire::u16(m.data() + at);
  if (m.size() - at - 2 < n) return std::nullopt;
  s.cands.assign(reinterpret_cast<const char*>(m.data() + at + 2), n);
  return s;
}

bool state_due(const LastState& last, std::span<const uint8_t> bytes, bool force,
               bool tickets_exist, Micros now) {
  // A clock reading before the last send counts as no time passed.
  const bool recent = last.at && (now < *last.at || now - *last.at <= kFriendStateEvery);
  // A forced send lets changed bytes out at once, even just after another send, and holds back
  // only a recent repeat.
  if (force) {
    return !(recent &&
             std::equal(bytes.begin(), bytes.end(), last.bytes.begin(), last.bytes.end()));
  }
  return tickets_exist && !recent;
}

}  // namespace raze
