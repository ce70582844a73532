#pragma once
// A loopback UDP endpoint for tests and tools that play the headset's side.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/address.h"

namespace raze::peer {

class UdpPeer {
 public:
  // Bound to an ephemeral port of `ip` ("127.0.0.1" or "::1").
  explicit UdpPeer(const std::string& ip = "127.0.0.1");
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;
  ~UdpPeer();

  bool ok() const { return fd_ >= 0; }
  Address local() const;
  void send(std::span<const uint8_t> datagram, const Address& to) const;
  // Waits up to `timeout_ms` for one datagram.
  std::optional<std::vector<uint8_t>> recv(int timeout_ms, Address* from = nullptr) const;
  // Drains whatever arrives until `quiet_ms` pass without a datagram (bounded by `max`).
  std::vector<std::vector<uint8_t>> drain(int quiet_ms, std::size_t max = 100000) const;

 private:
  int fd_ = -1;
  mutable std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);  // one receive at a time
};

// A UDP port that was free a moment ago on both 127.0.0.1 and ::; 0 when the host has no
// dual-stack UDP socket to ask with.
uint16_t free_udp_port();

}  // namespace raze::peer
