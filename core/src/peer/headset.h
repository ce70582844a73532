#pragma once
// The headset's side of the protocol: identity, pairing, the Noise IK handshake as initiator,
// and sealed session messages. Used by end-to-end tests, benchmarks and the simulator.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "peer/session_peer.h"

namespace raze::peer {

class Headset : public SessionPeer {
 public:
  Headset(const Keypair& keys, Address host, const std::string& local_ip = "127.0.0.1");

  std::string key_hex() const;

  struct Identity {
    crypto::Key key{};
    std::string name;
  };
  std::optional<Identity> identify(uint32_t id, int timeout_ms = 2000);

  // Pairing, step by step so that tests can interleave and break it.
  struct Commit {
    uint32_t id = 0;
    std::array<uint8_t, 16> nonce{};
  };
  Commit commit(uint32_t id);
  std::vector<uint8_t> commit_datagram(const Commit& c) const;
  std::vector<uint8_t> reveal_datagram(const Commit& c, const std::string& name) const;
  // The code both ends derive, from the host's pair reply.
  static std::optional<uint32_t> code_from_reply(const Commit& c, const Keypair& headset,
                                                 std::span<const uint8_t> reply);

  // The hello datagram for handshake `id` towards a host whose static key is `host_key`;
  // remembers the handshake so that `finish` can read the reply.
  std::vector<uint8_t> hello(uint32_t id, const crypto::Key& host_key, const std::string& record);
  // hello + reply + a ping that confirms the session (its reply is consumed).
  bool connect(uint32_t id, const crypto::Key& host_key, const std::string& record,
               std::string* info = nullptr, int timeout_ms = 2000);

  // Waits up to `timeout_ms` for each datagram, skipping those that do not open.
  std::optional<std::vector<uint8_t>> recv(int timeout_ms) override;
};

}  // namespace raze::peer
