#pragma once
// A friend's headset for tests: the friend hello with a ticket (Noise IK initiator), sealed
// session messages, and reassembly of the video frames the host sends it. Plus the sharer's
// reading of friend state messages.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "friends/state.h"
#include "friends/ticket.h"
#include "peer/session_peer.h"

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

class Friend : public SessionPeer {
 public:
  Friend(const Keypair& keys, Address host, const std::string& local_ip = "127.0.0.1");

  // The type-11 hello for handshake `id` and `ticket`; remembers the handshake.
  std::vector<uint8_t> hello(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                             const std::string& record);
  // hello, reply and a confirming ping whose reply is consumed.
  bool join(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
            const std::string& record = "fps=60", std::string* info = nullptr,
            int timeout_ms = 2000);

  // Punching probes and other strays are skipped, within the same overall wait.
  std::optional<std::vector<uint8_t>> recv(int timeout_ms) override;
};

// The last friend state message among `messages`, read.
std::optional<FriendState> last_friend_state(const std::vector<std::vector<uint8_t>>& messages);

}  // namespace raze::peer
