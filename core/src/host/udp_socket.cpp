#include "host/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <netinet/udp.h>
#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef SOL_UDP
#define SOL_UDP 17
#endif
#endif

namespace raze {
namespace {

std::atomic<SendMode> g_send_mode{SendMode::Gso};

#ifdef __linux__
// Errors that say this socket or path cannot segment at all (no checksum offload, a segment
// larger than the device takes, an old kernel), as opposed to a full buffer or no route.
bool gso_unsupported(int err) {
  return err == EIO || err == EINVAL || err == ENOPROTOOPT || err == EOPNOTSUPP || err == EMSGSIZE;
}
#endif

}  // namespace

void set_send_mode(SendMode mode) { g_send_mode.store(mode, std::memory_order_relaxed); }
SendMode send_mode() { return g_send_mode.load(std::memory_order_relaxed); }

UdpSocket::UdpSocket(UdpSocket&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), gso_refused_(o.gso_refused_.load()) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    gso_refused_.store(o.gso_refused_.load());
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

std::size_t UdpSocket::run_limit(std::size_t segment) {
  if (send_mode() == SendMode::Single || segment == 0) return 1;
  return std::clamp<std::size_t>(kMaxRunBytes / segment, 1, kMaxRunDatagrams);
}

std::size_t UdpSocket::send_run(std::span<const uint8_t> run, std::size_t segment,
                                const Address& to) const {
  if (fd_ < 0 || !to.valid() || run.empty() || segment == 0) return 0;
  const Address dest = to.as_v6();
#ifdef __linux__
  const SendMode mode = send_mode();
  if (mode != SendMode::Single && run.size() > segment) {
    // Callers stay within run_limit; a longer run is cut so each call keeps to the limits.
    const std::size_t chunk = run_limit(segment) * segment;
    std::size_t total = 0;
    for (std::size_t at = 0; at < run.size(); at += chunk) {
      const auto part = run.subspan(at, std::min(chunk, run.size() - at));
      std::optional<std::size_t> sent;
      if (part.size() <= segment) {
        sent = send_each(part, segment, dest);
      } else if (mode == SendMode::Gso && !gso_refused_.load(std::memory_order_relaxed)) {
        sent = send_gso(part, segment, dest);
      }
      // A refused or failed segmented send is retried datagram by datagram, so each one gets
      // the same chance it would have had on its own.
      total += sent ? *sent : send_mmsg(part, segment, dest);
    }
    return total;
  }
#endif
  return send_each(run, segment, dest);
}

std::size_t UdpSocket::send_each(std::span<const uint8_t> run, std::size_t segment,
                                 const Address& dest) const {
  std::size_t total = 0;
  for (std::size_t at = 0; at < run.size(); at += segment) {
    const std::size_t len = std::min(segment, run.size() - at);
    const ssize_t n = ::sendto(fd_, run.data() + at, len, MSG_NOSIGNAL, dest.sa(), dest.len());
    if (n > 0) total += static_cast<std::size_t>(n);
  }
  return total;
}

#ifdef __linux__
std::size_t UdpSocket::send_mmsg(std::span<const uint8_t> run, std::size_t segment,
                                 const Address& dest) const {
  std::array<mmsghdr, kMaxRunDatagrams> msgs{};
  std::array<iovec, kMaxRunDatagrams> iovs{};
  std::size_t total = 0;
  std::size_t at = 0;
  while (at < run.size()) {
    unsigned count = 0;
    for (std::size_t p = at; p < run.size() && count < kMaxRunDatagrams; p += segment, ++count) {
      // sendmsg never writes through msg_iov or msg_name; the API just is not const.
      iovs[count].iov_base = const_cast<uint8_t*>(run.data() + p);
      iovs[count].iov_len = std::min(segment, run.size() - p);
      msghdr& h = msgs[count].msg_hdr;
      h = msghdr{};
      h.msg_name = const_cast<sockaddr*>(dest.sa());
      h.msg_namelen = dest.len();
      h.msg_iov = &iovs[count];
      h.msg_iovlen = 1;
      msgs[count].msg_len = 0;
    }
    const int n = ::sendmmsg(fd_, msgs.data(), count, MSG_NOSIGNAL);
    // The first datagram failed: it counts 0 and the rest still go.
    const unsigned done = n > 0 ? static_cast<unsigned>(n) : 1;
    for (unsigned i = 0; i < done && n > 0; ++i) total += msgs[i].msg_len;
    at += std::size_t{done} * segment;
  }
  return total;
}

std::optional<std::size_t> UdpSocket::send_gso(std::span<const uint8_t> run, std::size_t segment,
                                               const Address& dest) const {
  iovec iov{const_cast<uint8_t*>(run.data()), run.size()};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr*>(dest.sa());
  msg.msg_namelen = dest.len();
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(uint16_t))> control{};
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
  const auto size = static_cast<uint16_t>(segment);
  std::memcpy(CMSG_DATA(c), &size, sizeof size);
  const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (gso_unsupported(errno)) gso_refused_.store(true, std::memory_order_relaxed);
  return std::nullopt;
}
#else
std::size_t UdpSocket::send_mmsg(std::span<const uint8_t> run, std::size_t segment,
                                 const Address& dest) const {
  return send_each(run, segment, dest);
}

std::optional<std::size_t> UdpSocket::send_gso(std::span<const uint8_t>, std::size_t,
                                               const Address&) const {
  return std::nullopt;
}
#endif

std::optional<std::size_t> UdpSocket::recv_from(std::span<uint8_t> buffer, Address& from,
                                                uint32_t* dropped) const {
  sockaddr_storage ss{};
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
  msghdr msg{};
  msg.msg_name = &ss;
  msg.msg_namelen = sizeof ss;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd_, &msg, 0);
  if (n < 0) return std::nullopt;
  from = Address(reinterpret_cast<sockaddr*>(&ss), msg.msg_namelen);
#ifdef SO_RXQ_OVFL
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); dropped && c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
      std::memcpy(dropped, CMSG_DATA(c), sizeof *dropped);
    }
  }
#endif
  return static_cast<std::size_t>(n);
}

Status UdpSocket::set_read_timeout_ms(int ms) const {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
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
#ifdef SO_RXQ_OVFL
  // Reports the host itself failed to read must not pass for losses on the path.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#endif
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
