#pragma once
// The engine's one UDP socket: dual stack, large buffers, interactive-video marking.

#include <cstdint>
#include <optional>
#include <span>

#include "lib/address.h"
#include "lib/result.h"

namespace raze {

class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(int fd) : fd_(fd) {}
  UdpSocket(UdpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UdpSocket& operator=(UdpSocket&& o) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  int fd() const { return fd_; }
  uint16_t local_port() const;

  // Sends one datagram; IPv4 destinations go out IPv4-mapped on an IPv6 socket.
  // Returns the bytes sent, 0 on any error (send errors are not reported anywhere).
  std::size_t send_to(std::span<const uint8_t> datagram, const Address& to) const;

  // Waits up to the socket's read timeout. Returns the length, or nothing on time-out or error.
  std::optional<std::size_t> recv_from(std::span<uint8_t> buffer, Address& from) const;

  Status set_read_timeout_ms(int ms) const;

 private:
  int fd_ = -1;
};

constexpr int kSocketBuffer = 8 * 1024 * 1024;
constexpr int kIpv4Tos = 184;

// A bound UDP socket for `address`, with the options above (option failures are ignored).
Result<UdpSocket> udp_socket(const Address& address);

// Joins ff02::1 on interface indexes 1 to 128; returns how many joins succeeded.
int join_all_nodes(const UdpSocket& socket);

}  // namespace raze
