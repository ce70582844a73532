#pragma once
// The host's long-lived X25519 identity and its file, host.key: two lines of 64 lowercase
// hexadecimal digits (private key, then public key), each ended by LF; mode 0600, folder 0700.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace raze {

struct Keypair {
  std::array<uint8_t, 32> private_key{};
  std::array<uint8_t, 32> public_key{};

  // A fresh pair from the system random source (the process ends if that source fails).
  static Keypair generate();

  // Loads the pair kept at `path`, or makes and stores a new one when the file is missing,
  // unreadable or malformed. A readable file with group or other access is rewritten as read
  // with mode 0600. Fails only when the file cannot be written.
  static Result<Keypair> load_or_create(const std::filesystem::path& path);
};

// The 130-byte host.key text of a pair.
std::string format_key_file(const Keypair& keys);

// The pair in host.key text: the first two lines (LF, optional CR), trimmed, hexadecimal in
// either case, 32 bytes each. Later lines are ignored; the halves are not checked together.
std::optional<Keypair> parse_key_file(std::string_view text);

}  // namespace raze
