#pragma once
// The engine's one UDP socket: dual stack, large buffers, interactive-video marking. Runs of
// equal-sized datagrams (the shards of one video block) can leave in one system call.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "clock/clock.h"
#include "lib/address.h"
#include "lib/result.h"

namespace raze {

// How runs of datagrams leave: Gso hands the kernel up to a whole run at once (UDP_SEGMENT)
// and drops to Mmsg for good on a socket whose kernel refuses it; Mmsg is one sendmmsg call
// per run; Single is one sendto per datagram. The wire sees the same datagrams in the same
// order in every mode.
enum class SendMode { Gso, Mmsg, Single };

// Process-wide choice, Gso by default; benchmarks and tests switch it to compare the paths.
// Platforms without these calls always behave as Single.
void set_send_mode(SendMode mode);
SendMode send_mode();

class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(int fd) : fd_(fd) {}
  UdpSocket(UdpSocket&& o) noexcept;
  UdpSocket& operator=(UdpSocket&& o) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  int fd() const { return fd_; }
  uint16_t local_port() const;

  // Sends one datagram; IPv4 destinations go out IPv4-mapped on an IPv6 socket.
  // Returns the bytes sent, 0 on any error (send errors are not reported anywhere).
  std::size_t send_to(std::span<const uint8_t> datagram, const Address& to) const;

  // A run: datagrams of `segment` bytes laid end to end in `run` (the last may be shorter).
  // Limits of one run, whatever the mode: kMaxRunDatagrams datagrams and kMaxRunBytes bytes,
  // which keeps a segmented send inside one IPv4 UDP payload.
  static constexpr std::size_t kMaxRunDatagrams = 64;
  static constexpr std::size_t kMaxRunBytes = 65000;
  // How many datagrams of `segment` bytes one run may hold in the current mode (1 for Single).
  static std::size_t run_limit(std::size_t segment);

  // Sends the datagrams of `run` in order. A datagram the socket refuses counts 0 and the
  // rest still go. Returns the bytes the socket took.
  std::size_t send_run(std::span<const uint8_t> run, std::size_t segment, const Address& to) const;

  // Waits up to the socket's read timeout. Returns the length, or nothing on time-out or error.
  // `dropped`, when given, becomes the kernel's running count of datagrams this socket had
  // no room for (unchanged when the kernel does not say).
  std::optional<std::size_t> recv_from(std::span<uint8_t> buffer, Address& from,
                                       uint32_t* dropped = nullptr) const;

  Status set_read_timeout_ms(int ms) const;

 private:
  std::size_t send_each(std::span<const uint8_t> run, std::size_t segment,
                        const Address& dest) const;
  std::size_t send_mmsg(std::span<const uint8_t> run, std::size_t segment,
                        const Address& dest) const;
  std::optional<std::size_t> send_gso(std::span<const uint8_t> run, std::size_t segment,
                                      const Address& dest) const;

  int fd_ = -1;
  // Set once the kernel has refused a segmented send on this socket.
  mutable std::atomic<bool> gso_refused_{false};
};

constexpr int kSocketBuffer = 8 * 1024 * 1024;
constexpr int kIpv4Tos = 184;

// A bound UDP socket for `address`, with the options above (option failures are ignored).
Result<UdpSocket> udp_socket(const Address& address);

// Joins ff02::1 on interface indexes 1 to 128; returns how many joins succeeded.
int join_all_nodes(const UdpSocket& socket);

}  // namespace raze
