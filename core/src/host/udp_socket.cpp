#include "host/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace raze {

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t UdpSocket::local_port() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  return Address(reinterpret_cast<sockaddr*>(&ss), len).port();
}

std::size_t UdpSocket::send_to(std::span<const uint8_t> datagram, const Address& to) const {
  if (fd_ < 0 || !to.valid()) return 0;
  const Address dest = to.as_v6();
  const ssize_t n =
      ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, dest.sa(), dest.len());
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::optional<std::size_t> UdpSocket::recv_from(std::span<uint8_t> buffer, Address& from) const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const ssize_t n =
      ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0) return std::nullopt;
  from = Address(reinterpret_cast<sockaddr*>(&ss), len);
  return static_cast<std::size_t>(n);
}

Status UdpSocket::set_read_timeout_ms(int ms) const {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return Error::from_errno("read timeout");
  }
  return Ok{};
}

Result<UdpSocket> udp_socket(const Address& address) {
  const int family = address.family() == AF_INET6 ? AF_INET6 : AF_INET;
  UdpSocket sock(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (sock.fd() < 0) return Error::from_errno("socket");
  const int fd = sock.fd();
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  const int tos = kIpv4Tos;
  if (family == AF_INET6) {
    const int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // Linux applies IP_TOS to IPv4-mapped traffic of a dual-stack socket too.
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  } else {
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  }
#ifdef SO_NET_SERVICE_TYPE
  const int interactive_video = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_NET_SERVICE_TYPE, &interactive_video, sizeof interactive_video);
#endif
  if (::bind(fd, address.sa(), address.len()) != 0) {
    return Error::from_errno("bind " + address.text());
  }
  return sock;
}

int join_all_nodes(const UdpSocket& socket) {
  ipv6_mreq mreq{};
  inet_pton(AF_INET6, "ff02::1", &mreq.ipv6mr_multiaddr);
  int joined = 0;
  for (unsigned index = 1; index <= 128; ++index) {
    mreq.ipv6mr_interface = index;
    if (::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_JOIN_GROUP, &mreq, sizeof mreq) == 0) ++joined;
  }
  return joined;
}

}  // namespace raze
