#include "loopback_stun.h"

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stun/message.h"

namespace raze::test {

LoopbackStun::LoopbackStun() {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      Address from;
      const auto d = peer_.recv(50, &from);
      if (!d || d->size() < stun::kHeader || (*d)[0] != 0 || (*d)[1] != 1) continue;
      // Binding success with XOR-MAPPED-ADDRESS; the engine asks from loopback, over IPv4.
      const auto v4 = Address::parse(from.ip_text(), from.port());
      if (!v4 || v4->family() != AF_INET) continue;
      uint8_t ip[4];
      std::memcpy(ip, &reinterpret_cast<const sockaddr_in*>(v4->sa())->sin_addr, 4);
      const uint16_t port = static_cast<uint16_t>(from.port() ^ 0x2112);
      std::vector<uint8_t> r = {0x01, 0x01, 0x00, 12, 0x21, 0x12, 0xA4, 0x42};
      r.insert(r.end(), d->begin() + 8, d->begin() + 20);
      r.insert(r.end(), {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, static_cast<uint8_t>(port >> 8),
                         static_cast<uint8_t>(port & 0xFF)});
      for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(ip[i] ^ r[4 + i]));
      peer_.send(r, from);
    }
  });
}

LoopbackStun::~LoopbackStun() {
  stop_ = true;
  thread_.join();
}

void use_loopback_stun() {
  static LoopbackStun server;
  static const bool named = [] {
    const std::string servers = "127.0.0.1:" + std::to_string(server.address().port());
    // Once, before any engine runs (see the header), so no thread reads the environment yet.
    ::setenv("LINK_STUN_SERVERS", servers.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    ::unsetenv("LINK_EXTRA_CANDS");                     // NOLINT(concurrency-mt-unsafe)
    return true;
  }();
  (void)named;
}

}  // namespace raze::test
