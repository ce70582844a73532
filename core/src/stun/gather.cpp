#include "stun/gather.h"

#include <cstdlib>

namespace raze {

std::optional<std::string> extra_cands_text() {
  const char* value = std::getenv(kExtraCandsVariable);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<Cand> collect_cands(std::span<const Cand> local, std::span<const Address> servers,
                                const AskStunFn& ask, std::optional<std::string_view> extra) {
  std::vector<Cand> out;
  for (const Cand& c : local) add_cand(out, c);
  for (const Address& server : servers) {
    if (const auto mapped = ask(server)) add_cand(out, Cand{CandKind::Reflexive, *mapped});
  }
  if (extra) {
    for (const Cand& c : parse_cands(*extra)) add_cand(out, c);
  }
  return out;
}

}  // namespace raze
