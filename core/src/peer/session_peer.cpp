#include "peer/session_peer.h"

#include "crypto/handshake.h"
#include "peer/session_wire.h"
#include "proto/wire.h"

namespace raze::peer {

struct SessionPeer::Pending {
  uint32_t id;
  HandshakeState state;
};

SessionPeer::SessionPeer(const Keypair& keys, Address host, const std::string& local_ip)
    : keys_(keys), host_(host), socket_(local_ip) {}

SessionPeer::~SessionPeer() = default;

std::vector<uint8_t> SessionPeer::hello_after(MessageWriter& header, uint32_t id,
                                              const crypto::Key& host_key,
                                              const std::string& record) {
  handshake_ = std::make_shared<Pending>(Pending{id, HandshakeState::initiator(keys_, host_key)});
  handshake_->state.write_message({reinterpret_cast<const uint8_t*>(record.data()), record.size()},
                                  header.out());
  return header.take();
}

bool SessionPeer::finish(std::span<const uint8_t> reply, std::string* info) {
  if (!handshake_ || reply.size() < 6 || reply[0] != wire::kHandshakeReply ||
      wire::u32(reply.data() + 2) != handshake_->id) {
    return false;
  }
  std::vector<uint8_t> payload;
  if (!handshake_->state.read_message(reply.subspan(6), payload)) return false;
  const auto keys = handshake_->state.split();
  if (!keys) return false;
  transport_ = std::make_unique<Transport>(*keys);
  session_id_ = handshake_->id;
  if (info) info->assign(payload.begin(), payload.end());
  return true;
}

bool SessionPeer::confirm(std::span<const uint8_t> ping, int timeout_ms, int tries) {
  send(ping);
  for (int i = 0; i < tries; ++i) {
    const auto m = recv(timeout_ms);
    if (!m) return false;
    if (!m->empty() && (*m)[0] == wire::kPingReply) return true;
  }
  return false;
}

std::vector<uint8_t> SessionPeer::seal(std::span<const uint8_t> plaintext) {
  return seal_session(*transport_, session_id_, plaintext);
}

void SessionPeer::send(std::span<const uint8_t> plaintext) { socket_.send(seal(plaintext), host_); }

std::optional<std::vector<uint8_t>> SessionPeer::open(std::span<const uint8_t> d) {
  return open_session(transport_.get(), session_id_, d);
}

std::vector<std::vector<uint8_t>> SessionPeer::drain(int quiet_ms) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 100000; ++i) {
    auto m = recv(quiet_ms);
    if (!m) break;
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace raze::peer
