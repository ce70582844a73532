#include "peer/udp_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/fd.h"

namespace raze::peer {

UdpPeer::UdpPeer(const std::string& ip) {
  const auto addr = Address::parse(ip, 0);
  if (!addr) return;
  fd_ = ::socket(addr->family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int size = 8 * 1024 * 1024;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (::bind(fd_, addr->sa(), addr->len()) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) ::close(fd_);
}

Address UdpPeer::local() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  return Address(reinterpret_cast<sockaddr*>(&ss), len);
}

void UdpPeer::send(std::span<const uint8_t> datagram, const Address& to) const {
  ::sendto(fd_, datagram.data(), datagram.size(), 0, to.sa(), to.len());
}

std::optional<std::vector<uint8_t>> UdpPeer::recv(int timeout_ms, Address* from) const {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const ssize_t n =
      ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0) return std::nullopt;
  if (from) *from = Address(reinterpret_cast<sockaddr*>(&ss), len);
  return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + n);
}

std::vector<std::vector<uint8_t>> UdpPeer::drain(int quiet_ms, std::size_t max) const {
  std::vector<std::vector<uint8_t>> out;
  while (out.size() < max) {
    auto d = recv(quiet_ms);
    if (!d) break;
    out.push_back(std::move(*d));
  }
  return out;
}

uint16_t free_udp_port() {
  const Fd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int off = 0;
  const auto any = Address::parse("::", 0);
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (fd.get() < 0 || !any ||
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
      ::bind(fd.get(), any->sa(), any->len()) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return 0;
  }
  return Address(reinterpret_cast<sockaddr*>(&ss), len).port();
}

}  // namespace raze::peer
