// net-relay: a user-space impairment relay for network studies. It forwards UDP between
// headset-side clients and one host through, in each direction on its own, a bottleneck of a
// given rate with a drop-tail queue, random and bursty (Gilbert-Elliott) loss, and a fixed
// delay plus jitter; a constant-rate cross flow can compete in the same queue. Settings can
// change on a schedule during a run.
//
// The queue is modelled in virtual time: each datagram's service start and finish are computed
// from its arrival and the rate, never from when this loop happened to wake, so a late wake-up
// only delays the sending (that lateness is measured and logged), not the rate or the drops.
// Every time in the logs is CLOCK_MONOTONIC microseconds, the engine's clock, so they line up
// with the host's and the headset's logs on the same machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Nanos = int64_t;
constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1000 * kMicro;
constexpr Nanos kSecond = 1000 * kMilli;

constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kBatch = 16;
constexpr std::size_t kMaxDatagram = 65536;
constexpr int kSocketBuffer = 8 << 20;
// A new jitter offset is drawn this often: a path whose delay wanders, not one that reorders.
constexpr Nanos kJitterPeriod = 2 * kMilli;
constexpr uint32_t kCrossDatagram = 1200;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

Nanos mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// One direction's settings.
struct Config {
  double rate_kbps = 0;      // 0: no bottleneck
  uint64_t queue_bytes = 0;  // drop-tail limit of the bottleneck queue; 0: unlimited
  double delay_ms = 0;
  double jitter_ms = 0;   // extra delay uniform in -jitter..+jitter, order kept
  double loss = 0;        // random loss after the bottleneck, 0..1
  double ge_p = 0;        // Gilbert-Elliott: good to bad, per datagram
  double ge_r = 1;        // bad to good
  double ge_bad = 1;      // loss in the bad state
  double ge_good = 0;     // loss in the good state
  double cross_kbps = 0;  // constant-rate cross flow entering this direction's queue
};

bool parse_number(std::string_view v, double& out) {
  double d = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d) || d < 0) return false;
  out = d;
  return true;
}

// "rate=20000,queue=125000,delay=15,jitter=5,loss=0.01,ge=0.005:0.25:1:0,cross=5000";
// changes only the keys it names.
bool apply_settings(std::string_view settings, Config& c) {
  while (!settings.empty()) {
    const auto comma = settings.find(',');
    const std::string_view item = settings.substr(0, comma);
    settings = comma == std::string_view::npos ? std::string_view{} : settings.substr(comma + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = item.substr(0, eq);
    std::string_view value = item.substr(eq + 1);
    double d = 0;
    if (key == "ge") {
      double parts[4] = {0, 1, 1, 0};
      for (int i = 0; i < 4 && !value.empty(); ++i) {
        const auto colon = value.find(':');
        if (!parse_number(value.substr(0, colon), parts[i]) || parts[i] > 1) return false;
        value = colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
      }
      c.ge_p = parts[0];
      c.ge_r = parts[1];
      c.ge_bad = parts[2];
      c.ge_good = parts[3];
      continue;
    }
    if (!parse_number(value, d)) return false;
    if (key == "rate") {
      c.rate_kbps = d;
    } else if (key == "queue") {
      c.queue_bytes = static_cast<uint64_t>(d);
    } else if (key == "delay") {
      c.delay_ms = d;
    } else if (key == "jitter") {
      c.jitter_ms = d;
    } else if (key == "loss" && d <= 1) {
      c.loss = d;
    } else if (key == "cross") {
      c.cross_kbps = d;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<sockaddr_in> parse_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string ip(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || p != port_text.data() + port_text.size() || port > 65535) {
    return std::nullopt;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return std::nullopt;
  return a;
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

int udp_socket(const sockaddr_in& bind_to) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Root may go past rmem_max/wmem_max; the relay itself must never be where datagrams drop.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  }
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);  // counts the kernel's drops
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Packet {
  std::vector<uint8_t> data;  // empty for the cross flow
  uint32_t size = 0;
  Nanos arrival = 0;
  Nanos due = 0;  // when it leaves the relay
  int client = -1;
  bool cross = false;
};

// What happened in one stats interval, or in the whole run.
struct Counters {
  uint64_t in_bytes = 0, out_bytes = 0, cross_in_bytes = 0, cross_out_bytes = 0;
  uint64_t packets_served = 0;
  Nanos qdelay_sum = 0, qdelay_max = 0;
  uint64_t drop_queue = 0, drop_random = 0, drop_burst = 0, cross_drops = 0;
  uint64_t drop_queue_bytes = 0;
  Nanos late_max = 0;
};

enum class Dir : uint8_t { Down, Up };  // down: host to headset

struct Path {
  Dir dir = Dir::Down;
  Config cfg;
  std::deque<Packet> queue;  // the bottleneck: its front is in service
  uint64_t queued_bytes = 0;
  Nanos free_at = 0;        // when the link finished its last datagram
  std::deque<Packet> line;  // past the bottleneck, waiting out the delay, in order
  Nanos last_due = 0;
  bool bad = false;
  Nanos jitter = 0;
  Nanos jitter_until = 0;
  Nanos next_cross = 0;
  Counters interval, total;

  const char* name() const { return dir == Dir::Down ? "down" : "up"; }
};

struct Change {
  Nanos at = 0;  // from the start
  Dir dir = Dir::Down;
  std::string settings;
};

struct Client {
  sockaddr_in addr{};
  int fd = -1;  // faces the host, one per client as a NAT would have
};

class Relay {
 public:
  Relay(int front, sockaddr_in host, sockaddr_in bind_back, uint64_t seed, FILE* drops, FILE* stats,
        Nanos every)
      : front_(front),
        host_(host),
        bind_back_(bind_back),
        rng_(seed),
        drops_(drops),
        stats_(stats),
        every_(every) {
    down_.dir = Dir::Down;
    up_.dir = Dir::Up;
    buffers_.resize(kBatch);
    for (auto& b : buffers_) b.resize(kMaxDatagram);
  }

  Path& path(Dir d) { return d == Dir::Down ? down_ : up_; }

  void run(Nanos start, Nanos duration, std::vector<Change> changes);
  void report() const;

 private:
  static Nanos tx_time(const Config& c, uint32_t bytes) {
    if (c.rate_kbps <= 0) return 0;
    return static_cast<Nanos>(std::llround(static_cast<double>(bytes) * 8e6 / c.rate_kbps));
  }
  void advance(Path& p, Nanos t);
  void admit(Path& p, Packet pkt);
  void leave_bottleneck(Path& p, Packet pkt, Nanos at);
  void deliver(Path& p, Nanos now);
  void cross_until(Path& p, Nanos t);
  Nanos next_event(const Path& p) const;
  void log_drop(const Path& p, Nanos at, const Packet& pkt, const char* reason);
  void log_stats(Nanos now);
  void read_front(Nanos now);
  void read_back(std::size_t client, Nanos now);
  int client_of(const sockaddr_in& from);
  void note_overflow(const msghdr& h, std::size_t socket_index);

  int front_;
  sockaddr_in host_;
  sockaddr_in bind_back_;
  std::vector<Client> clients_;
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  FILE* drops_;
  FILE* stats_;
  Nanos every_;
  Path down_, up_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint32_t> overflow_;  // SO_RXQ_OVFL per socket: 0 front, 1+ clients
  uint64_t send_errors_ = 0;
  uint64_t truncated_ = 0;
  std::vector<Nanos> lateness_;  // of every datagram sent, for the closing report
};

// Moves every datagram whose service finishes by `t` past the bottleneck.
void Relay::advance(Path& p, Nanos t) {
  while (!p.queue.empty()) {
    Packet& head = p.queue.front();
    const Nanos start = std::max(p.free_at, head.arrival);
    const Nanos finish = start + tx_time(p.cfg, head.size);
    if (finish > t) break;
    p.free_at = finish;
    const Nanos waited = start - head.arrival;
    for (Counters* c : {&p.interval, &p.total}) {
      ++c->packets_served;
      c->qdelay_sum += waited;
      c->qdelay_max = std::max(c->qdelay_max, waited);
    }
    p.queued_bytes -= head.size;
    Packet pkt = std::move(head);
    p.queue.pop_front();
    leave_bottleneck(p, std::move(pkt), finish);
  }
}

void Relay::admit(Path& p, Packet pkt) {
  advance(p, pkt.arrival);
  for (Counters* c : {&p.interval, &p.total}) {
    (pkt.cross ? c->cross_in_bytes : c->in_bytes) += pkt.size;
  }
  if (p.cfg.queue_bytes > 0 && p.queued_bytes + pkt.size > p.cfg.queue_bytes) {
    log_drop(p, pkt.arrival, pkt, "queue");
    for (Counters* c : {&p.interval, &p.total}) {
      if (pkt.cross) {
        ++c->cross_drops;
      } else {
        ++c->drop_queue;
        c->drop_queue_bytes += pkt.size;
      }
    }
    return;
  }
  p.queued_bytes += pkt.size;
  p.queue.push_back(std::move(pkt));
  advance(p, p.queue.back().arrival);  // an idle unlimited link passes it at once
}

void Relay::leave_bottleneck(Path& p, Packet pkt, Nanos at) {
  const Config& c = p.cfg;
  // Gilbert-Elliott: the state moves once per datagram, then decides its loss.
  if (c.ge_p > 0 || p.bad) p.bad = p.bad ? unit_(rng_) >= c.ge_r : unit_(rng_) < c.ge_p;
  const double ge_loss = p.bad ? c.ge_bad : (c.ge_p > 0 ? c.ge_good : 0);
  const char* reason = nullptr;
  if (ge_loss > 0 && unit_(rng_) < ge_loss) {
    reason = "burst";
  } else if (c.loss > 0 && unit_(rng_) < c.loss) {
    reason = "random";
  }
  if (reason) {
    log_drop(p, at, pkt, reason);
    for (Counters* k : {&p.interval, &p.total}) {
      if (pkt.cross)
        ++k->cross_drops;
      else
        ++(reason[0] == 'b' ? k->drop_burst : k->drop_random);
    }
    return;
  }
  if (c.jitter_ms > 0 && at >= p.jitter_until) {
    const double j = c.jitter_ms * static_cast<double>(kMilli);
    p.jitter = static_cast<Nanos>(std::llround((2 * unit_(rng_) - 1) * j));
    p.jitter_until = at + kJitterPeriod;
  } else if (c.jitter_ms <= 0) {
    p.jitter = 0;
  }
  const Nanos delay =
      std::max<Nanos>(0, static_cast<Nanos>(std::llround(c.delay_ms * kMilli)) + p.jitter);
  pkt.due = std::max(p.last_due, at + delay);  // a path that delays but never reorders
  p.last_due = pkt.due;
  p.line.push_back(std::move(pkt));
}

void Relay::deliver(Path& p, Nanos now) {
  while (!p.line.empty() && p.line.front().due <= now) {
    Packet& pkt = p.line.front();
    const Nanos late = now - pkt.due;
    for (Counters* c : {&p.interval, &p.total}) {
      c->late_max = std::max(c->late_max, late);
      (pkt.cross ? c->cross_out_bytes : c->out_bytes) += pkt.size;
    }
    if (!pkt.cross) {
      lateness_.push_back(late);
      ssize_t n = -1;
      if (p.dir == Dir::Down) {
        const sockaddr_in& to = clients_[static_cast<std::size_t>(pkt.client)].addr;
        n = ::sendto(front_, pkt.data.data(), pkt.size, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
      } else {
        n = ::send(clients_[static_cast<std::size_t>(pkt.client)].fd, pkt.data.data(), pkt.size, 0);
      }
      if (n < 0) ++send_errors_;
    }
    p.line.pop_front();
  }
}

// The cross flow: datagrams at exact intervals, each admitted at its own virtual time.
void Relay::cross_until(Path& p, Nanos t) {
  if (p.cfg.cross_kbps <= 0) {
    p.next_cross = 0;
    return;
  }
  const Nanos gap = static_cast<Nanos>(std::llround(kCrossDatagram * 8e6 / p.cfg.cross_kbps));
  if (p.next_cross == 0) p.next_cross = t;
  while (p.next_cross <= t) {
    Packet pkt;
    pkt.size = kCrossDatagram;
    pkt.arrival = p.next_cross;
    pkt.cross = true;
    admit(p, std::move(pkt));
    p.next_cross += gap;
  }
}

Nanos Relay::next_event(const Path& p) const {
  Nanos next = INT64_MAX;
  if (!p.queue.empty()) {
    const Packet& head = p.queue.front();
    next = std::max(p.free_at, head.arrival) + tx_time(p.cfg, head.size);
  }
  if (!p.line.empty()) next = std::min(next, p.line.front().due);
  if (p.cfg.cross_kbps > 0 && p.next_cross > 0) next = std::min(next, p.next_cross);
  return next;
}

void Relay::log_drop(const Path& p, Nanos at, const Packet& pkt, const char* reason) {
  if (!drops_) return;
  std::fprintf(drops_, "%lld,%s,%s,%u,%s\n", static_cast<long long>(at / kMicro), p.name(),
               pkt.cross ? "cross" : "relayed", pkt.size, reason);
}

void Relay::log_stats(Nanos now) {
  for (Path* p : {&down_, &up_}) {
    Counters& c = p->interval;
    if (stats_) {
      const Config& k = p->cfg;
      const double ge_mean = k.ge_p > 0 ? k.ge_p / (k.ge_p + k.ge_r) * k.ge_bad : 0;
      std::fprintf(
          stats_,
          "%lld,%s,%.0f,%llu,%.3f,%.3f,%.4f,%.4f,%.0f,%llu,%llu,%llu,%llu,%llu,%lld,%lld,%llu,"
          "%llu,%llu,%llu,%lld\n",
          static_cast<long long>(now / kMicro), p->name(), k.rate_kbps,
          static_cast<unsigned long long>(k.queue_bytes), k.delay_ms, k.jitter_ms, k.loss, ge_mean,
          k.cross_kbps, static_cast<unsigned long long>(c.in_bytes),
          static_cast<unsigned long long>(c.out_bytes),
          static_cast<unsigned long long>(c.cross_out_bytes),
          static_cast<unsigned long long>(p->queued_bytes),
          static_cast<unsigned long long>(c.packets_served),
          static_cast<long long>(
              c.packets_served ? c.qdelay_sum / static_cast<Nanos>(c.packets_served) / kMicro : 0),
          static_cast<long long>(c.qdelay_max / kMicro),
          static_cast<unsigned long long>(c.drop_queue),
          static_cast<unsigned long long>(c.drop_random),
          static_cast<unsigned long long>(c.drop_burst),
          static_cast<unsigned long long>(c.cross_drops),
          static_cast<long long>(c.late_max / kMicro));
    }
    c = Counters{};
  }
  if (stats_) std::fflush(stats_);
  if (drops_) std::fflush(drops_);
}

int Relay::client_of(const sockaddr_in& from) {
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    if (same_address(clients_[i].addr, from)) return static_cast<int>(i);
  }
  if (clients_.size() >= kMaxClients) return -1;
  const int fd = udp_socket(bind_back_);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&host_), sizeof host_) != 0) {
    ::close(fd);
    return -1;
  }
  clients_.push_back({from, fd});
  overflow_.resize(clients_.size() + 1, 0);
  return static_cast<int>(clients_.size() - 1);
}

void Relay::note_overflow(const msghdr& h, std::size_t socket_index) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
      uint32_t n = 0;
      std::memcpy(&n, CMSG_DATA(c), sizeof n);
      if (socket_index >= overflow_.size()) overflow_.resize(socket_index + 1, 0);
      overflow_[socket_index] = std::max(overflow_[socket_index], n);
    }
  }
}

void Relay::read_front(Nanos now) {
  std::array<mmsghdr, kBatch> msgs{};
  std::array<iovec, kBatch> iov{};
  std::array<sockaddr_in, kBatch> from{};
  std::array<std::array<char, CMSG_SPACE(sizeof(uint32_t))>, kBatch> control{};
  for (std::size_t i = 0; i < kBatch; ++i) {
    iov[i] = {buffers_[i].data(), buffers_[i].size()};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &from[i];
    msgs[i].msg_hdr.msg_namelen = sizeof from[i];
    msgs[i].msg_hdr.msg_control = control[i].data();
    msgs[i].msg_hdr.msg_controllen = control[i].size();
  }
  const int n = ::recvmmsg(front_, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
  for (int i = 0; i < n; ++i) {
    const auto& h = msgs[static_cast<std::size_t>(i)];
    note_overflow(h.msg_hdr, 0);
    if (h.msg_hdr.msg_flags & MSG_TRUNC) {
      ++truncated_;
      continue;
    }
    const int client = client_of(from[static_cast<std::size_t>(i)]);
    if (client < 0) continue;
    Packet pkt;
    pkt.size = h.msg_len;
    pkt.data.assign(buffers_[static_cast<std::size_t>(i)].begin(),
                    buffers_[static_cast<std::size_t>(i)].begin() + h.msg_len);
    pkt.arrival = now;
    pkt.client = client;
    admit(up_, std::move(pkt));
  }
}

void Relay::read_back(std::size_t client, Nanos now) {
  std::array<mmsghdr, kBatch> msgs{};
  std::array<iovec, kBatch> iov{};
  std::array<std::array<char, CMSG_SPACE(sizeof(uint32_t))>, kBatch> control{};
  for (std::size_t i = 0; i < kBatch; ++i) {
    iov[i] = {buffers_[i].data(), buffers_[i].size()};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_control = control[i].data();
    msgs[i].msg_hdr.msg_controllen = control[i].size();
  }
  const int n = ::recvmmsg(clients_[client].fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
  for (int i = 0; i < n; ++i) {
    const auto& h = msgs[static_cast<std::size_t>(i)];
    note_overflow(h.msg_hdr, client + 1);
    if (h.msg_hdr.msg_flags & MSG_TRUNC) {
      ++truncated_;
      continue;
    }
    Packet pkt;
    pkt.size = h.msg_len;
    pkt.data.assign(buffers_[static_cast<std::size_t>(i)].begin(),
                    buffers_[static_cast<std::size_t>(i)].begin() + h.msg_len);
    pkt.arrival = now;
    pkt.client = static_cast<int>(client);
    admit(down_, std::move(pkt));
  }
}

void Relay::run(Nanos start, Nanos duration, std::vector<Change> changes) {
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.at < b.at; });
  std::size_t next_change = 0;
  Nanos next_stats = start + every_;
  const Nanos end = duration > 0 ? start + duration : INT64_MAX;
  std::vector<pollfd> fds;
  while (!g_stop) {
    Nanos now = mono_ns();
    if (now >= end) break;
    // Scheduled changes take effect at their exact time: the queue is served up to then first.
    while (next_change < changes.size() && start + changes[next_change].at <= now) {
      const Change& ch = changes[next_change++];
      Path& p = path(ch.dir);
      const Nanos at = start + ch.at;
      cross_until(p, at);
      advance(p, at);
      apply_settings(ch.settings, p.cfg);
      if (p.cfg.cross_kbps > 0 && p.next_cross == 0) p.next_cross = at;
      std::printf("%lld change %s %s\n", static_cast<long long>(at / kMicro), p.name(),
                  ch.settings.c_str());
      std::fflush(stdout);
    }
    for (Path* p : {&down_, &up_}) {
      cross_until(*p, now);
      advance(*p, now);
      deliver(*p, now);
    }
    if (now >= next_stats) {
      log_stats(now);
      next_stats += every_;
      if (next_stats <= now) next_stats = now + every_;
    }

    Nanos wake = std::min({next_stats, end, next_event(down_), next_event(up_)});
    if (next_change < changes.size()) wake = std::min(wake, start + changes[next_change].at);
    fds.clear();
    fds.push_back({front_, POLLIN, 0});
    for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    const Nanos wait = std::max<Nanos>(0, wake - mono_ns());
    timespec ts{static_cast<time_t>(wait / kSecond), static_cast<long>(wait % kSecond)};
    const int ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
    if (ready <= 0) continue;
    now = mono_ns();
    // Everything that became due while asleep goes first, so arrivals see the queue as it is.
    for (Path* p : {&down_, &up_}) {
      cross_until(*p, now);
      advance(*p, now);
    }
    if (fds[0].revents & POLLIN) read_front(now);
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) read_back(i - 1, now);
    }
  }
  log_stats(mono_ns());
}

void Relay::report() const {
  for (const Path* p : {&down_, &up_}) {
    const Counters& c = p->total;
    std::printf(
        "%s: in %llu bytes, out %llu bytes, cross out %llu bytes, queue drops %llu, random "
        "drops %llu, burst drops %llu, cross drops %llu, mean queue wait %.2f ms, max %.2f ms\n",
        p->name(), static_cast<unsigned long long>(c.in_bytes),
        static_cast<unsigned long long>(c.out_bytes),
        static_cast<unsigned long long>(c.cross_out_bytes),
        static_cast<unsigned long long>(c.drop_queue),
        static_cast<unsigned long long>(c.drop_random),
        static_cast<unsigned long long>(c.drop_burst),
        static_cast<unsigned long long>(c.cross_drops),
        c.packets_served
            ? static_cast<double>(c.qdelay_sum) / static_cast<double>(c.packets_served) / 1e6
            : 0.0,
        static_cast<double>(c.qdelay_max) / 1e6);
  }
  std::vector<Nanos> late = lateness_;
  std::sort(late.begin(), late.end());
  auto at = [&](double q) {
    if (late.empty()) return 0.0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(late.size() - 1));
    return static_cast<double>(late[i]) / 1e3;
  };
  uint64_t overflow = 0;
  for (const uint32_t n : overflow_) overflow += n;
  std::printf(
      "timing: %zu datagrams sent, lateness p50 %.0f us, p99 %.0f us, max %.0f us; kernel "
      "receive drops %llu, send errors %llu, truncated %llu\n",
      late.size(), at(0.5), at(0.99), at(1.0), static_cast<unsigned long long>(overflow),
      static_cast<unsigned long long>(send_errors_), static_cast<unsigned long long>(truncated_));
}

void usage() {
  std::fprintf(
      stderr,
      "usage: net-relay --listen IP:PORT --host IP:PORT [--bind IP]\n"
      "                 [--down SETTINGS] [--up SETTINGS] [--at SECONDS down|up SETTINGS]...\n"
      "                 [--seconds N] [--seed N]\n"
      "                 [--drops FILE] [--stats FILE] [--every MS]\n"
      "  --listen    where headsets send (the host's stand-in)\n"
      "  --host      the host; each headset-side client gets its own socket towards it,\n"
      "              bound to --bind (default 0.0.0.0)\n"
      "  --down/--up one direction's settings, down being host to headset: comma-separated\n"
      "              rate=KBIT/S (0: none) queue=BYTES (drop-tail; 0: unlimited) delay=MS\n"
      "              jitter=MS (uniform +-, order kept) loss=FRACTION\n"
      "              ge=P:R[:BADLOSS[:GOODLOSS]] (Gilbert-Elliott per datagram)\n"
      "              cross=KBIT/S (a constant-rate flow of its own in the same queue)\n"
      "  --at        change the named keys SECONDS after the start\n"
      "  --seconds   stop after N seconds (default 600); SIGINT/SIGTERM stop too\n"
      "  --seed      of the loss and jitter draws (default 1): runs repeat their pattern\n"
      "  --drops     CSV of every drop: time_us,dir,flow,bytes,reason\n"
      "  --stats     CSV every --every ms (default 100) per direction\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<sockaddr_in> listen, host;
  sockaddr_in bind_back{};
  bind_back.sin_family = AF_INET;
  Config down, up;
  std::vector<Change> changes;
  double seconds = 600;
  double every_ms = 100;
  uint64_t seed = 1;
  std::string drops_path, stats_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has = i + 1 < argc;
    bool ok = has;
    if (arg == "--listen" && has) {
      listen = parse_address(argv[++i]);
      ok = listen.has_value();
    } else if (arg == "--host" && has) {
      host = parse_address(argv[++i]);
      ok = host.has_value();
    } else if (arg == "--bind" && has) {
      ok = inet_pton(AF_INET, argv[++i], &bind_back.sin_addr) == 1;
    } else if (arg == "--down" && has) {
      ok = apply_settings(argv[++i], down);
    } else if (arg == "--up" && has) {
      ok = apply_settings(argv[++i], up);
    } else if (arg == "--at" && i + 3 < argc) {
      double at = 0;
      const std::string_view dir = argv[i + 2];
      Config probe;
      ok = parse_number(argv[i + 1], at) && (dir == "down" || dir == "up") &&
           apply_settings(argv[i + 3], probe);
      changes.push_back(
          {static_cast<Nanos>(at * 1e9), dir == "up" ? Dir::Up : Dir::Down, argv[i + 3]});
      i += 3;
    } else if (arg == "--seconds" && has) {
      ok = parse_number(argv[++i], seconds);
    } else if (arg == "--every" && has) {
      ok = parse_number(argv[++i], every_ms) && every_ms >= 1;
    } else if (arg == "--seed" && has) {
      double s = 0;
      ok = parse_number(argv[++i], s);
      seed = static_cast<uint64_t>(s);
    } else if (arg == "--drops" && has) {
      drops_path = argv[++i];
    } else if (arg == "--stats" && has) {
      stats_path = argv[++i];
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bad or missing value near %s\n", argv[i]);
      usage();
      return 2;
    }
  }
  if (!listen || !host) {
    usage();
    return 2;
  }
  // Wake-ups as close to the asked time as the kernel can: the default slack is 50 us.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  const int front = udp_socket(*listen);
  if (front < 0) {
    std::fprintf(stderr, "cannot bind the listening socket: %s\n", std::strerror(errno));
    return 1;
  }
  auto open_log = [](const std::string& path, const char* header) -> FILE* {
    if (path.empty()) return nullptr;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) std::fprintf(f, "%s\n", header);
    return f;
  };
  FILE* drops = open_log(drops_path, "time_us,dir,flow,bytes,reason");
  FILE* stats = open_log(
      stats_path,
      "time_us,dir,rate_kbps,queue_limit,delay_ms,jitter_ms,loss,ge_loss,cross_kbps,in_bytes,"
      "out_bytes,cross_out_bytes,queue_bytes,served,qdelay_avg_us,qdelay_max_us,drop_queue,"
      "drop_random,drop_burst,cross_drops,late_max_us");
  if ((!drops_path.empty() && !drops) || (!stats_path.empty() && !stats)) {
    std::fprintf(stderr, "cannot write the logs\n");
    return 1;
  }

  auto relay = std::make_unique<Relay>(front, *host, bind_back, seed, drops, stats,
                                       static_cast<Nanos>(every_ms * kMilli));
  relay->path(Dir::Down).cfg = down;
  relay->path(Dir::Up).cfg = up;
  const Nanos start = mono_ns();
  std::printf("%lld start\n", static_cast<long long>(start / kMicro));
  std::fflush(stdout);
  relay->run(start, static_cast<Nanos>(seconds * 1e9), std::move(changes));
  relay->report();
  if (drops) std::fclose(drops);
  if (stats) std::fclose(stats);
  return 0;
}
