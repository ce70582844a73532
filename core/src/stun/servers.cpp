#include "stun/servers.h"

#include <netdb.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "lib/utf8.h"

namespace raze::stun {
namespace {

// No name or literal holds white space, control characters or brackets; one that did would
// also lose its ends to trimming when the list is written out and read again.
bool clean_host(std::string_view host) {
  for (std::size_t pos = 0; pos < host.size();) {
    const char32_t c = utf8::next(host, pos);
    if (c < 0x20 || c == 0x7F || c == '[' || c == ']' || utf8::is_white_space(c)) return false;
  }
  return true;
}

std::optional<Server> parse_server(std::string_view piece) {
  const std::size_t colon = piece.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = piece.substr(0, colon);
  const std::string_view port_text = piece.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // IPv6 needs brackets
  }
  if (host.empty() || !clean_host(host)) return std::nullopt;
  uint16_t port = 0;
  const auto [ptr, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port == 0) {
    return std::nullopt;
  }
  return Server{std::string(host), port};
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

std::vector<Server> parse_servers(std::string_view list) {
  const std::string clean = utf8::sanitize(list);
  const std::string_view all = clean;
  std::vector<Server> out;
  std::size_t start = 0;
  while (start <= all.size() && out.size() < kMaxServers) {
    std::size_t end = all.find(',', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = utf8::trim(all.substr(start, end - start));
    start = end + 1;
    if (auto server = parse_server(piece)) out.push_back(std::move(*server));
  }
  return out;
}

std::vector<Server> configured_servers() {
  const char* value = std::getenv(kServersVariable);
  return parse_servers(value ? std::string_view(value) : kDefaultServers);
}

std::vector<Address> resolve_servers(std::span<const Server> servers) {
  std::vector<Address> out;
  for (const Server& server : servers) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    const std::string port = std::to_string(server.port);
    if (::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &raw) != 0) continue;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    for (const int family : {AF_INET, AF_INET6}) {
      for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != family) continue;
        out.emplace_back(ai->ai_addr, ai->ai_addrlen);
        break;
      }
    }
  }
  return out;
}

}  // namespace raze::stun
