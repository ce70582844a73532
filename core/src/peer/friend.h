#pragma once
// A friend's headset for tests: the friend hello with a ticket (Noise IK initiator), sealed
// session messages, and reassembly of the video frames the host sends it. Plus the sharer's
// reading of friend state messages.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/keypair.h"
#include "crypto/transport.h"
#include "friends/state.h"
#include "friends/ticket.h"
#include "lib/address.h"
#include "peer/udp_peer.h"

namespace raze::peer {

// Whole frames out of video shard plaintexts (data shards only; loopback loses nothing).
class FrameAssembler {
 public:
  struct Frame {
    uint32_t number = 0;
    uint8_t stream = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> bytes;
  };
  // Takes one plaintext; a frame once its last missing data shard arrived.
  std::optional<Frame> add(std::span<const uint8_t> plaintext);

 private:
  struct Partial {
    uint32_t length = 0;
    uint8_t stream = 0, flags = 0;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> shards;  // (block, index)
    std::map<uint8_t, uint8_t> data_per_block;
    std::map<uint8_t, uint32_t> block_length;
    uint8_t block_count = 0;
    std::size_t needed = 0;
  };
  std::map<uint32_t, Partial> partial_;
};

class Friend {
 public:
  Friend(const Keypair& keys, Address host, const std::string& local_ip = "127.0.0.1");

  const Keypair& keys() const { return keys_; }
  UdpPeer& socket() { return socket_; }
  Address local() const { return socket_.local(); }
  const Address& host() const { return host_; }

  // The type-11 hello for handshake `id` and `ticket`; remembers the handshake.
  std::vector<uint8_t> hello(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                             const std::string& record);
  // Reads the handshake reply: the transport and the friend host-info text.
  bool finish(std::span<const uint8_t> reply, std::string* info = nullptr);
  // hello, reply and a confirming ping whose reply is consumed.
  bool join(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
            const std::string& record = "fps=60", std::string* info = nullptr,
            int timeout_ms = 2000);

  std::vector<uint8_t> seal(std::span<const uint8_t> plaintext);
  void send(std::span<const uint8_t> plaintext);
  std::optional<std::vector<uint8_t>> open(std::span<const uint8_t> datagram);
  std::optional<std::vector<uint8_t>> recv(int timeout_ms);
  // Messages until `quiet_ms` pass without one.
  std::vector<std::vector<uint8_t>> drain(int quiet_ms);
  bool joined() const { return transport_ != nullptr; }

 private:
  Keypair keys_;
  Address host_;
  UdpPeer socket_;
  struct Pending;
  std::shared_ptr<Pending> handshake_;
  std::unique_ptr<Transport> transport_;
  uint32_t session_id_ = 0;
};

// The last friend state message among `messages`, read.
std::optional<FriendState> last_friend_state(const std::vector<std::vector<uint8_t>>& messages);

}  // namespace raze::peer
