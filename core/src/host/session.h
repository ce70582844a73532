#pragma once
// One connected headset, and one answered headset handshake waiting for confirmation.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/transport.h"
#include "lib/address.h"

namespace raze {

// Reliable, ordered delivery of input messages.
struct InputOrder {
  static constexpr std::size_t kMaxHeld = 256;
  std::map<uint32_t, std::vector<uint8_t>> held;  // payloads waiting for a gap to fill
  uint32_t next = 0;                              // next sequence number expected

  // Stores `payload` under `seq` and moves every payload that is now in order to `ready`.
  // The message numbered `next` is always taken, even with kMaxHeld held, so input never
  // stalls for good.
  void take(uint32_t seq, std::vector<uint8_t> payload,
            std::vector<std::vector<uint8_t>>& ready);
};

class Session {
 public:
  Session(std::string key, const TransportKeys& keys, Address peer, Micros now, uint32_t id)
      : key_(std::move(key)), transport_(keys), id_(id), peer_(peer), last_heard_(now) {}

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
  // An authentic message arrived from `from`: follow the headset to its new address.
  void heard(const Address& from, Micros now) {
    {
      std::lock_guard lock(heard_mutex_);
      last_heard_ = now;
    }
    std::lock_guard lock(peer_mutex_);
    peer_ = from;
  }

  std::mutex input_mutex;
  InputOrder input;  // guarded by input_mutex

 private:
  const std::string key_;
  Transport transport_;
  const uint32_t id_;
  mutable std::mutex peer_mutex_;
  Address peer_;
  mutable std::mutex heard_mutex_;
  Micros last_heard_;
};

struct Proving {
  std::vector<uint8_t> request;  // the hello from byte 6 on
  std::vector<uint8_t> reply;    // the whole reply datagram
  std::string hello;
  Micros made = 0;
  std::shared_ptr<Session> session;
};

}  // namespace raze
