#pragma once
// The headset's side of the plain exchanges: asking a host who it is, and pairing with it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clock/clock.h"
#include "crypto/primitives.h"
#include "lib/result.h"
#include "peer/headset.h"

namespace raze::sim {

struct HostIdentity {
  bool other_version = false;  // the host speaks another protocol version: no key
  crypto::Key key{};
  std::string name;
};

// Sends an identity request with `version` (1 is this protocol) and waits for the answer,
// asking again a few times.
Result<HostIdentity> identify(peer::Headset& headset, uint8_t version = 1);

enum class PairAnswer : uint8_t { Refused = 0, Accepted = 1, Closed = 2 };

struct PairResult {
  PairAnswer answer = PairAnswer::Refused;
  uint32_t code = 0;
  crypto::Key host_key{};
};

// Commits, reads the host's key and nonce, tells `on_code` the six-digit code, reveals with
// `name`, and repeats the reveal until the host answers or `wait` runs out.
Result<PairResult> pair(peer::Headset& headset, const std::string& name, Micros wait,
                        const std::function<void(uint32_t code)>& on_code);

// "123 456".
std::string format_code(uint32_t code);

}  // namespace raze::sim
