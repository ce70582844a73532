#pragma once
// One STUN Binding query over a socket owned elsewhere: the caller supplies how a request is
// sent, and the receive loop hands answers to `deliver`.

#include <chrono>
#include <functional>
#include <span>
#include <string_view>

#include "lib/address.h"
#include "lib/result.h"
#include "stun/waiters.h"

namespace raze::stun {

inline constexpr std::string_view kNoAnswer = "no STUN answer";
// A lost request or answer is retried this often within the timeout.
constexpr std::chrono::milliseconds kResendEvery{400};
// The timeout gathering gives each server address.
constexpr std::chrono::milliseconds kQueryTimeout{500};

// Sends one request datagram; an error ends the query with it.
using SendFn = std::function<Status(std::span<const uint8_t> request)>;

// Sends a Binding request to `server` (through `send`) with a fresh transaction id, again
// every kResendEvery, until `server` answers or `timeout` passes (then the error "no STUN
// answer"). Blocks the caller.
Result<Address> query(Waiters& waiters, const Address& server, const SendFn& send,
                      std::chrono::milliseconds timeout);

// The receive loop's handler for a STUN datagram from `from`: true when a registered query
// took it.
bool deliver(Waiters& waiters, std::span<const uint8_t> datagram, const Address& from);

}  // namespace raze::stun
