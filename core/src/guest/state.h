#pragma once
// Friend sharing lives in friends/; the headset simulator and the test support still include
// it by this name and spell the state message's types and reader the old way.

#include "friends/state.h"

namespace raze {

using GuestState = FriendState;
using GuestRow = FriendRow;

inline std::optional<FriendState> read_guest_state(std::span<const uint8_t> message) {
  return read_friend_state(message);
}

}  // namespace raze
