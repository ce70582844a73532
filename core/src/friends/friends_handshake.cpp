// Friend handshakes and friend session datagrams, on the receive thread.
//
// A friend hello (type 11) names a ticket; the friend must prove the ticket's key in a Noise
// IK handshake. The answered handshake waits in the friend proving map until the first
// session datagram under its keys arrives; then the friend watches. Anything malformed,
// unknown or unauthentic is dropped without a word.
// Locks: the proving map is held while an entry's transport opens a datagram (its replay
// window); every other lock is taken alone.

#include <algorithm>
#include <cstring>

#include "crypto/handshake.h"
#include "crypto/session_datagram.h"
#include "friends/friends.h"
#include "lib/records.h"
#include "lib/utf8.h"
#include "session/log.h"

namespace raze {
namespace {

constexpr std::size_t kMaxFriendProving = 8;
constexpr Micros kFriendProvingLife = 5 * kSeconds;
constexpr double kFriendBucketRate = 10, kFriendBucketSize = 20;

}  // namespace

void Friends::on_hello(std::span<const uint8_t> d, const Address& from, Micros now) {
  const uint32_t id = wire::u32(d.data() + 2);
  TicketId ticket;
  std::memcpy(ticket.data(), d.data() + wire::kFriendTicketAt, ticket.size());
  if (answer_repeated_hello(id, d, from, now)) return;

  Grant grant;
  {
    std::lock_guard lock(tickets_mutex_);
    const Grant* g = tickets_.find(ticket);
    if (!g || expired(*g, now)) return;
    grant = *g;
  }

  if (!take_token(from, now) || !host_.take_key_agreement(from, now)) return;

  HandshakeState hs = responder(host_.keys());
  std::vector<uint8_t> payload;
  // Only the ticket's own key goes on to the second key agreement.
  const auto admit = [&grant](const crypto::Key& k) { return k == grant.key; };
  if (!hs.read_message(d.subspan(wire::kFriendNoiseAt), payload, admit) ||
      payload.size() > kHandshakePayload) {
    return;
  }
  if (!hs.remote_static() || *hs.remote_static() != grant.key) return;

  // Only the ticket's own friend, proven above, can have its ticket marked refused.
  if (refuse_when_full(ticket)) return;
  const std::string hello = utf8::sanitize(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));

  std::vector<uint8_t> reply;
  const auto keys = write_hello_reply(hs, id, info(hello), reply);
  if (!keys) return;

  auto fresh = make_session(grant, ticket, *keys, hello, from, now, id);
  host_.send_to(reply, from);

  std::lock_guard lock(proving_mutex_);
  make_room(proving_, kMaxFriendProving, id);
  proving_[id] = FriendProving{{d.begin(), d.end()}, std::move(reply), now, std::move(fresh)};
}

bool Friends::refuse_when_full(const TicketId& ticket) {
  std::size_t others = 0;
  {
    std::shared_lock lock(sessions_mutex_);
    others = static_cast<std::size_t>(std::count_if(
        sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->ticket != ticket; }));
  }
  if (others < cap()) return false;
  bool changed = false;
  {
    std::lock_guard lock(tickets_mutex_);
    if (Grant* g = tickets_.find(ticket); g && g->state != GrantState::Refused) {
      g->state = GrantState::Refused;
      changed = true;
    }
  }
  if (changed) send_state(true);
  return true;
}

std::shared_ptr<FriendSession> Friends::make_session(const Grant& grant, const TicketId& ticket,
                                                     const TransportKeys& keys,
                                                     const std::string& hello, const Address& from,
                                                     Micros now, uint32_t id) const {
  std::optional<FriendConfig> config;
  {
    std::shared_lock lock(config_mutex_);
    config = config_;
  }
  std::vector<Address> relays;
  for (const Cand& c : grant.cands) {
    if (c.kind == CandKind::Relay) relays.push_back(c.address);
  }
  return std::make_shared<FriendSession>(grant.name, std::move(relays), ticket, to_hex(grant.key),
                                         keys, from, now, id,
                                         friend_params(config, hello, grant.kbps_cap));
}

bool Friends::answer_repeated_hello(uint32_t id, std::span<const uint8_t> d, const Address& from,
                                    Micros now) {
  std::vector<uint8_t> reply;
  {
    std::lock_guard lock(proving_mutex_);
    if (const auto it = proving_.find(id);
        it != proving_.end() &&
        std::equal(d.begin(), d.end(), it->second.hello.begin(), it->second.hello.end())) {
      reply = it->second.reply;
    } else {
      std::erase_if(proving_, [now](const auto& e) {
        return now >= e.second.made && now - e.second.made >= kFriendProvingLife;
      });
      return false;
    }
  }
  // Friends come from anywhere and a copied hello can name any source: repeats draw on the
  // same bucket as new hellos, so the host cannot be made to reflect replies at a high rate.
  if (take_token(from, now)) host_.send_to(reply, from);
  return true;
}

bool Friends::take_token(const Address& from, Micros now) {
  std::lock_guard lock(buckets_mutex_);
  if (!buckets_) buckets_.emplace(kFriendBucketRate, kFriendBucketSize, kMaxSources, now);
  return buckets_->take(from, now);
}

std::string Friends::info(const std::string& hello) const {
  std::optional<FriendConfig> config;
  {
    std::shared_lock lock(config_mutex_);
    config = config_;
  }
  return raze::friend_info(config, hello, host_.name());
}

std::string Friends::info_suffix() const {
  std::optional<FriendConfig> config;
  {
    std::shared_lock lock(config_mutex_);
    config = config_;
  }
  return config ? headset_info_suffix(*config, cap()) : std::string();
}

bool Friends::on_data(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed,
                      const Address& from, Micros now, std::vector<uint8_t>& scratch) {
  std::shared_ptr<FriendSession> one;
  {
    std::shared_lock lock(sessions_mutex_);
    for (const auto& g : sessions_) {
      if (g->link.id() == id) one = g;
    }
  }
  if (one) {
    if (!one->link.transport().open(nonce, sealed, scratch)) return true;
  } else {
    bool taken = false;
    one = confirm(id, nonce, sealed, from, now, scratch, taken);
    if (!one) return taken;
  }

  // A friend pings along every path it tries; only other messages may move it.
  const bool ping = !scratch.empty() && scratch[0] == wire::kPing;
  if (one->link.heard(from, now, wire::kSessionHeader + sealed.size(), !ping)) {
    const FriendPath path = classify_path(from, one->relays);
    one->set_path(path);
    {
      std::lock_guard lock(tickets_mutex_);
      if (Grant* g = tickets_.find(one->ticket)) g->path = static_cast<uint8_t>(path);
    }
    if (uint64_t held = 0; one->path_log.allow(now, held)) {
      log_line("guest " + one->name + " now " + std::string(path_name(path)) +
               (held ? " (" + std::to_string(held) + " earlier changes not logged)" : ""));
    }
  }
  on_message(*one, scratch, from, now);
  return true;
}

std::shared_ptr<FriendSession> Friends::confirm(uint32_t id, uint64_t nonce,
                                                std::span<const uint8_t> sealed,
                                                const Address& from, Micros now,
                                                std::vector<uint8_t>& scratch, bool& taken) {
  std::shared_ptr<FriendSession> fresh;
  {
    std::lock_guard lock(proving_mutex_);
    const auto it = proving_.find(id);
    taken = it != proving_.end();
    if (!taken || !it->second.session->link.transport().open(nonce, sealed, scratch)) {
      return nullptr;
    }
    fresh = std::move(it->second.session);
    proving_.erase(it);
  }
  punches_->cancel(fresh->ticket);  // the path is open
  // The ticket may have been revoked, replaced for another key or run out since the hello.
  const auto ticket_stands = [&] {
    std::lock_guard lock(tickets_mutex_);
    const Grant* g = tickets_.find(fresh->ticket);
    return g && !expired(*g, now) && to_hex(g->key) == fresh->link.key();
  };
  if (!ticket_stands()) return nullptr;

  const FriendPath path = classify_path(from, fresh->relays);
  fresh->set_path(path);
  fresh->link.heard(from, now, wire::kSessionHeader + sealed.size());
  {
    std::unique_lock lock(sessions_mutex_);
    std::erase_if(sessions_, [&](const auto& g) { return g->ticket == fresh->ticket; });
    sessions_.push_back(fresh);
  }
  bool stands = false;
  {
    std::lock_guard lock(tickets_mutex_);
    if (Grant* g = tickets_.find(fresh->ticket)) {
      g->state = GrantState::Watching;
      g->path = static_cast<uint8_t>(path);
      stands = true;
    }
  }
  if (!stands) {
    // Revoked in the meantime: the revocation found no session to drop, so drop it here.
    std::unique_lock lock(sessions_mutex_);
    std::erase(sessions_, fresh);
    return nullptr;
  }
  host_.trust_source(from, now);
  log_line("guest " + fresh->name + " watching (" + std::string(path_name(path)) + ")");
  key_request_.store(1);
  tell_changed();
  send_state(true);
  return fresh;
}

void Friends::on_message(FriendSession& one, std::span<const uint8_t> m, const Address& from,
                         Micros now) {
  if (m.empty()) return;
  const uint8_t* p = m.data();
  std::vector<uint8_t> out;
  switch (m[0]) {
    case wire::kPing:
      // To the source, which a ping does not make the friend's address.
      if (const auto reply = wire::ping_reply(m, now_us())) {
        append_session_datagram(one.link.transport(), one.link.id(), *reply, out);
        host_.send_to(out, from);
      }
      return;
    case wire::kShapeResend: {
      if (m.size() < wire::kMinShapeResend) return;
      host_.resend_shape(one.link, wire::u32(p + 1), out);
      return;
    }
    case wire::kKeyFrameRequest: {
      const auto r = wire::read_key_frame_request(m);
      if (!r) return;
      if (r->full) {
        key_request_.store(1);
        return;
      }
      uint8_t none = 0;
      key_request_.compare_exchange_strong(none, 2);
      one.with_rate([now](RateCtl& rate) { rate.on_loss(now); });
      return;
    }
    case wire::kFrameReport:
      if (const auto r = wire::read_frame_report(m)) {
        one.with_rate([&](RateCtl& rate) { rate.on_whole(r->frame, r->first, r->second); });
      }
      return;
    case wire::kBye:
      drop(one.ticket, false, "left");
      return;
    default:
      return;
  }
}

}  // namespace raze
