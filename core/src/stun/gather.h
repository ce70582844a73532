#pragma once
// Putting the host's candidates together: local ones, then the public addresses STUN servers
// report, then extras from LINK_EXTRA_CANDS. Each address is kept once, first come first kept.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/address.h"
#include "stun/cand.h"

namespace raze {

inline constexpr const char* kExtraCandsVariable = "LINK_EXTRA_CANDS";

// Asks one STUN server address for the engine's public address; nothing when it stays silent.
using AskStunFn = std::function<std::optional<Address>(const Address& server)>;

// The value of LINK_EXTRA_CANDS, if set.
std::optional<std::string> extra_cands_text();

// `local` first, then one reflexive candidate per answer of `ask` over `servers` in order,
// then the candidates of `extra` (candidate text). IPv4-mapped addresses count as IPv4.
std::vector<Cand> collect_cands(std::span<const Cand> local, std::span<const Address> servers,
                                const AskStunFn& ask, std::optional<std::string_view> extra);

}  // namespace raze
