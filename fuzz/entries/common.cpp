#include <cstdio>
#include <cstdlib>

#include "entries.h"

namespace raze::fuzz {

std::span<const Entry> entries() {
  static constexpr Entry kAll[] = {
      {"datagram", datagram}, {"session", session},         {"input_event", input_event},
      {"records", records},   {"pairing", pairing},         {"paired_store", paired_store},
      {"key_file", key_file}, {"video_shard", video_shard}, {"stun_message", stun_message},
      {"cands", cands},       {"guest_msg", guest_msg},     {"friend_hello", friend_hello},
      {"friend_session", friend_session},                   {"stun_servers", stun_servers},
  };
  return kAll;
}

void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace raze::fuzz
