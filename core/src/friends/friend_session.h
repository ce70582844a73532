#pragma once
// One friend who watches, and one answered friend handshake waiting for confirmation.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "friends/config.h"
#include "friends/path.h"
#include "friends/ticket.h"
#include "session/log.h"
#include "session/session.h"
#include "rate/rate_ctl.h"

namespace raze {

class FriendSession {
 public:
  FriendSession(std::string label, std::vector<Address> relay_ips, const TicketId& ticket_id,
                std::string key_hex, const TransportKeys& keys, const Address& peer, Micros now,
                uint32_t id, const FriendParams& params)
      : name(std::move(label)),
        relays(std::move(relay_ips)),
        ticket(ticket_id),
        audio(params.audio),
        link(std::move(key_hex), keys, peer, now, id),
        rate_(RateCtl::Config{.start = params.start_kbps,
                              .floor = kFriendFloorKbps,
                              .ceiling = static_cast<double>(params.kbps),
                              .parity = params.fec,
                              .frame_rate = params.fps,
                              .slope = true,
                              .jump = true}) {}

  const std::string name;
  const std::vector<Address> relays;  // IPs of the ticket's relay candidates
  const TicketId ticket;
  const bool audio;
  // Key text, transport, session id, peer address (own mutex) and last heard (own mutex):
  // a friend's datagrams are sealed and sent exactly as the headset's.
  Session link;

  // Path changes are logged at most this often per friend: a friend decides how often its
  // path changes.
  static constexpr Micros kPathLogEvery = 5 * kSeconds;
  LogLimit path_log{kPathLogEvery};  // receive thread only

  FriendPath path() const {
    std::lock_guard lock(path_mutex_);
    return path_;
  }
  void set_path(FriendPath p) {
    std::lock_guard lock(path_mutex_);
    path_ = p;
  }

  // Runs `f` on the rate controller under its mutex; never hold another friend's meanwhile.
  template <class F>
  auto with_rate(F&& f) {
    std::lock_guard lock(rate_mutex_);
    return f(rate_);
  }

 private:
  mutable std::mutex path_mutex_;
  FriendPath path_ = FriendPath::Unknown;
  std::mutex rate_mutex_;
  RateCtl rate_;
};

struct FriendProving {
  std::vector<uint8_t> hello;  // the whole hello datagram as received
  std::vector<uint8_t> reply;  // the reply datagram as sent
  Micros made = 0;
  std::shared_ptr<FriendSession> session;
};

}  // namespace raze
