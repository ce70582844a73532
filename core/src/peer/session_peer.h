#pragma once
// What a headset and a friend share as Noise IK initiators towards one host: the handshake's
// reply, and the sealed session messages that follow it on one loopback socket.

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

namespace raze {
class MessageWriter;
}

namespace raze::peer {

class SessionPeer {
 public:
  SessionPeer(const Keypair& keys, Address host, const std::string& local_ip);
  virtual ~SessionPeer();

  const Keypair& keys() const { return keys_; }
  UdpPeer& socket() { return socket_; }
  Address local() const { return socket_.local(); }
  const Address& host() const { return host_; }

  // Reads a handshake reply: the session's transport and the host-info text.
  bool finish(std::span<const uint8_t> reply, std::string* info = nullptr);

  // Sealed session messages under the current handshake.
  std::vector<uint8_t> seal(std::span<const uint8_t> plaintext);
  void send(std::span<const uint8_t> plaintext);
  // Opens one received datagram (type 16, this session); nothing if it does not open.
  std::optional<std::vector<uint8_t>> open(std::span<const uint8_t> datagram);
  // The next session message from the host that opens, as plaintext.
  virtual std::optional<std::vector<uint8_t>> recv(int timeout_ms) = 0;
  // Messages until `quiet_ms` pass without one; other datagrams are skipped.
  std::vector<std::vector<uint8_t>> drain(int quiet_ms);

  uint32_t session_id() const { return session_id_; }
  bool joined() const { return transport_ != nullptr; }

 protected:
  // Starts handshake `id` towards a host whose static key is `host_key`: its first message,
  // carrying `record`, after the datagram's `header`; remembered so that `finish` reads the reply.
  std::vector<uint8_t> hello_after(MessageWriter& header, uint32_t id, const crypto::Key& host_key,
                                   const std::string& record);
  // Sends a ping in the new session and waits, up to `tries` messages, for its reply.
  bool confirm(std::span<const uint8_t> ping, int timeout_ms, int tries);
  void forget_session() { transport_.reset(); }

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
