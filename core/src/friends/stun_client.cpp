// The host's own address candidates for friends, and STUN Binding queries on the engine's
// socket. Gathering runs on the short-lived thread "link-cands" (never on the receive
// thread); STUN answers arrive through the receive loop and wake the waiting query, and a stop
// ends every wait at once.

#include "friends/friends.h"
#include "session/log.h"
#include "stun/gather.h"
#include "stun/local_cands.h"
#include "stun/query.h"
#include "stun/servers.h"

namespace raze {

void Friends::on_stun(std::span<const uint8_t> d, const Address& from) {
  stun::deliver(stun_waiters_, d, from);
}

Result<Address> Friends::public_addr(const Address& server, std::chrono::milliseconds timeout) {
  const auto send = [this, &server](std::span<const uint8_t> request) -> Status {
    if (host_.send_to(request, server) == 0) return Error{0, "STUN request not sent"};
    return Ok{};
  };
  return stun::query(stun_waiters_, server, send, timeout);
}

std::vector<Cand> Friends::gather_cands() {
  const std::vector<Cand> local = local_cands(host_.port());
  const std::vector<Address> servers = stun::resolve_servers(stun::configured_servers());
  const AskStunFn ask = [this](const Address& server) -> std::optional<Address> {
    auto answer = public_addr(server, stun::kQueryTimeout);
    if (!answer) return std::nullopt;
    return *answer;
  };
  const std::optional<std::string> extra = extra_cands_text();
  return collect_cands(local, servers, ask,
                       extra ? std::optional<std::string_view>(*extra) : std::nullopt);
}

void Friends::gather_cands_soon() {
  if (gathering_.exchange(true)) return;
  const bool started = host_.start_worker("link-cands", [this] {
    auto cands = gather_cands();
    if (host_.stopping()) return;
    log_line("addresses for guests: " + cands_text(cands));
    {
      std::lock_guard lock(cands_mutex_);
      cands_ = std::move(cands);
      cands_gathered_ = now_us();
    }
    gathering_.store(false);
    send_state(true);
  });
  if (!started) gathering_.store(false);
}

std::vector<Cand> Friends::host_cands() const {
  std::lock_guard lock(cands_mutex_);
  return cands_;
}

}  // namespace raze
