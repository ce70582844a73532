#pragma once
// The headset's side of the protocol: identity, pairing, the Noise IK handshake as initiator,
// and sealed session messages. Used by end-to-end tests, benchmarks and the simulator.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/keypair.h"
#include "crypto/transport.h"
#include "lib/address.h"
#include "peer/udp_peer.h"

namespace raze::peer {

class Headset {
 public:
  Headset(const Keypair& keys, Address host, const std::string& local_ip = "127.0.0.1");

  const Keypair& keys() const { return keys_; }
  std::string key_hex() const;
  UdpPeer& socket() { return socket_; }
  const Address& host() const { return host_; }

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
  // Reads a handshake reply: the session's transport and the host-info text.
  bool finish(std::span<const uint8_t> reply, std::string* info = nullptr);
  // hello + reply + a ping that confirms the session (its reply is consumed).
  bool connect(uint32_t id, const crypto::Key& host_key, const std::string& record,
               std::string* info = nullptr, int timeout_ms = 2000);

  // Sealed session messages under the current handshake.
  std::vector<uint8_t> seal(std::span<const uint8_t> plaintext);
  void send(std::span<const uint8_t> plaintext);
  // The next session message from the host that opens, as plaintext.
  std::optional<std::vector<uint8_t>> recv(int timeout_ms);
  // Messages until `quiet_ms` pass without one; other datagrams are skipped.
  std::vector<std::vector<uint8_t>> drain(int quiet_ms);
  // Opens one received datagram (type 16, this session); nothing if it does not open.
  std::optional<std::vector<uint8_t>> open(std::span<const uint8_t> datagram);
  uint32_t session_id() const { return session_id_; }

 private:
  Keypair keys_;
  Address host_;
  UdpPeer socket_;
  struct Pending;
  std::shared_ptr<Pending> handshake_;
  std::unique_ptr<Transport> transport_;
  uint32_t session_id_ = 0;
};

}  // namespace raze::peer
