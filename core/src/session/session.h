#pragma once
// One connected headset, one answered headset handshake waiting for confirmation, and what
// headset and friend handshakes share: the reply writer and its limits.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "crypto/handshake.h"
#include "crypto/transport.h"
#include "lib/address.h"
#include "session/bucket.h"

namespace raze {

// Reliable, ordered delivery of input messages.
struct InputOrder {
  static constexpr std::size_t kMaxHeld = 256;
  std::map<uint32_t, std::vector<uint8_t>> held;  // payloads waiting for a gap to fill
  uint32_t next = 0;                              // next sequence number expected

  // Stores `payload` under `seq` and moves every payload that is now in order to `ready`.
  // The message numbered `next` is always taken, even with kMaxHeld held, so input never
  // stalls for good.
  void take(uint32_t seq, std::vector<uint8_t> payload, std::vector<std::vector<uint8_t>>& ready);
};

// An authentic datagram from another address moves the session's traffic there only once the
// settled address has been quiet this long. A peer that really moves is followed within about
// this time; a captured datagram replayed from elsewhere while the peer keeps talking never
// moves it, so the host cannot be made to stream at a stranger.
constexpr Micros kPathQuiet = 1 * kSeconds;
// At an IP address the peer has not shown it receives at, the session sends at most this many
// times the bytes that came from there: a peer may name any address as its own, and the host
// must not become an amplifier aimed at it.
constexpr std::size_t kUnprovenFactor = 3;
// Cursor-shape resends a session may ask for: each one sends a whole shape (up to ~70 pieces).
constexpr double kShapeResendRate = 5, kShapeResendBurst = 10;

class Session {
 public:
  Session(std::string key, const TransportKeys& keys, Address peer, Micros now, uint32_t id)
      : key_(std::move(key)),
        transport_(keys),
        id_(id),
        peer_(peer),
        proven_(peer),
        peer_heard_(now),
        last_heard_(now),
        shape_resends_(kShapeResendRate, kShapeResendBurst, now) {}

  const std::string& key() const { return key_; }
  Transport& transport() { return transport_; }
  uint32_t id() const { return id_; }

  Address peer() const {
    std::lock_guard lock(peer_mutex_);
    return peer_;
  }
  Micros last_heard() const {
    std::lock_guard lock(heard_mutex_);
    return last_heard_;
  }
  // An authentic datagram of `bytes` arrived from `from`. It keeps the session alive; from
  // another address it moves the session there once the settled address has been quiet for
  // kPathQuiet (never when `may_move` is false). True when the address changed.
  bool heard(const Address& from, Micros now, std::size_t bytes, bool may_move = true) {
    {
      std::lock_guard lock(heard_mutex_);
      last_heard_ = now;
    }
    std::lock_guard lock(peer_mutex_);
    if (from == peer_) {
      peer_heard_ = now;
      earn(bytes);
      return false;
    }
    if (!may_move || now - peer_heard_ < kPathQuiet) return false;
    peer_ = from;
    peer_heard_ = now;
    at_proven_ = from.ip_key() == proven_.ip_key();
    credit_ = 0;
    earn(bytes);
    return true;
  }
  // The peer's address, when `bytes` more may go there now (and are counted). At the IP the
  // handshake came from (any port: a NAT may rebind) always; elsewhere within the credit.
  std::optional<Address> send_target(std::size_t bytes) {
    std::size_t count = 1;
    return send_target(bytes, count);
  }
  // The same for a run of `count` datagrams of `segment` bytes each: `count` becomes how many
  // of them may go now.
  std::optional<Address> send_target(std::size_t segment, std::size_t& count) {
    std::lock_guard lock(peer_mutex_);
    if (!at_proven_) {
      count = std::min(count, segment ? credit_ / segment : count);
      credit_ -= count * segment;
    }
    if (count == 0) return std::nullopt;
    return peer_;
  }
  // One cursor-shape resend, if the session has not asked for too many.
  bool take_shape_resend(Micros now) {
    std::lock_guard lock(shape_resends_mutex_);
    return shape_resends_.take(now);
  }

  std::mutex input_mutex;
  InputOrder input;  // guarded by input_mutex

 private:
  void earn(std::size_t bytes) {  // under peer_mutex_
    if (!at_proven_) credit_ += kUnprovenFactor * bytes;
  }

  const std::string key_;
  Transport transport_;
  const uint32_t id_;
  mutable std::mutex peer_mutex_;

  Address peer_;            // guarded by peer_mutex_, as the three below
  const Address proven_;    // where the handshake's reply was received
  Micros peer_heard_;       // last authentic message from peer_
  bool at_proven_ = true;   // peer_ has proven_'s IP
  std::size_t credit_ = 0;  // bytes that may still go to peer_ while not at proven_
  mutable std::mutex heard_mutex_;
  Micros last_heard_;
  std::mutex shape_resends_mutex_;
  Bucket shape_resends_;
};

// Makes room for `id` in a table of answered handshakes holding at most `max`: unless `id` is
// already there, the entry made longest ago goes. Headset and friend tables alike.
template <class Table>
void make_room(Table& table, std::size_t max, uint32_t id) {
  if (table.size() < max || table.contains(id)) return;
  auto oldest = table.begin();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->second.made < oldest->second.made) oldest = it;
  }
  table.erase(oldest);
}

struct Proving {
  std::vector<uint8_t> request;  // the hello from byte 6 on
  std::vector<uint8_t> reply;    // the whole reply datagram
  std::string hello;
  Micros made = 0;
  std::shared_ptr<Session> session;
};

// Sources with a bucket of their own; more share one overflow bucket.
constexpr std::size_t kMaxSources = 4096;
// The largest hello or reply payload, headsets' and friends' alike.
constexpr std::size_t kHandshakePayload = 4096;

// Appends the handshake reply datagram for handshake `id` (type, version, id, the second Noise
// message carrying `info`) to `reply`; the session keys, or nothing when the message cannot be
// written or its payload is too large.
std::optional<TransportKeys> write_hello_reply(HandshakeState& hs, uint32_t id,
                                               std::string_view info, std::vector<uint8_t>& reply);

}  // namespace raze
