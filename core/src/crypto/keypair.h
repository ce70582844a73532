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

// What loading the key file met besides the key itself.
struct KeyFileReport {
  bool unreadable = false;                       // the failure was in reading it, not writing
  std::optional<std::filesystem::path> kept_as;  // a damaged file, moved aside and replaced
  std::string damage;                            // what was wrong with that file
};

struct Keypair {
  std::array<uint8_t, 32> private_key{};
  std::array<uint8_t, 32> public_key{};

  // A fresh pair from the system random source (the process ends if that source fails).
  static Keypair generate();

  // Loads the pair kept at `path`, or makes and stores a new one when the file is missing or
  // damaged (not UTF-8, malformed). A damaged file is never lost: it is kept beside as
  // "<name>.damaged-<UTC date and time>" and `report` says so. A readable file with group or
  // other access is rewritten as read with mode 0600. Fails when the file exists but cannot be
  // read (a folder in its place, no permission; `report->unreadable`) or when it cannot be
  // written; a failure leaves the file as it was.
  static Result<Keypair> load_or_create(const std::filesystem::path& path,
                                        KeyFileReport* report = nullptr);
};

// The 130-byte host.key text of a pair.
std::string format_key_file(const Keypair& keys);

// The pair in host.key text: the first two lines (LF, optional CR), trimmed, hexadecimal in
// either case, 32 bytes each. Later lines are ignored; the halves are not checked together.
std::optional<Keypair> parse_key_file(std::string_view text);

}  // namespace raze
