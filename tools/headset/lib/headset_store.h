#pragma once
// The headset's own folder: its static key (headset.key, the same two-line form the host
// uses) and the hosts it has paired with (hosts.txt: address, key, name per line).

#include <filesystem>
#include <optional>
#include <string>

#include "crypto/keypair.h"
#include "crypto/primitives.h"
#include "lib/result.h"

namespace raze::sim {

struct KnownHost {
  crypto::Key key{};
  std::string name;
};

class HeadsetStore {
 public:
  explicit HeadsetStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // $XDG_DATA_HOME/MirethalHeadset, else ~/.local/share/MirethalHeadset.
  static std::filesystem::path default_dir();

  const std::filesystem::path& dir() const { return dir_; }
  // Loads the key, making one on first use.
  Result<Keypair> keys() const;
  // The host paired at `address` ("127.0.0.1:45998"), if any.
  std::optional<KnownHost> host(const std::string& address) const;
  // Records (or replaces) the host paired at `address`.
  Status remember(const std::string& address, const KnownHost& host) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace raze::sim
