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
#include "host/host.h"
#include "host/log.h"
#include "lib/records.h"
#include "lib/utf8.h"

namespace raze {
namespace {

constexpr std::size_t kMaxGuestProving = 8;
constexpr Micros kGuestProvingLife = 5 * kSeconds;
constexpr double kGuestBucketRate = 10, kGuestBucketSize = 20;

}  // namespace

void Host::on_friend_hello(std::span<const uint8_t> d, const Address& from, Micros now) {
  const uint32_t id = wire::u32(d.data() + 2);
  TicketId ticket;
  std::memcpy(ticket.data(), d.data() + wire::kFriendTicketAt, ticket.size());
  if (answer_repeated_guest_hello(id, d, from, now)) return;

  Grant grant;
  {
    std::lock_guard lock(tickets_mutex_);
    const Grant* g = tickets_.find(ticket);
    if (!g || expired(*g, now)) return;
    grant = *g;
  }

  if (!take_guest_token(from, now) || !take_key_agreement(now)) return;

  HandshakeState hs = responder(keys_);
  std::vector<uint8_t> payload;
  if (!hs.read_message(d.subspan(wire::kFriendNoiseAt), payload) ||
      payload.size() > kHandshakePayload) {
    return;
  }
  if (!hs.remote_static() || *hs.remote_static() != grant.key) return;

  // Only the ticket's own friend, proven above, can have its ticket marked refused.
  std::size_t others = 0;
  {
    std::shared_lock lock(guests_mutex_);
    others = static_cast<std::size_t>(std::count_if(
        guests_.begin(), guests_.end(), [&](const auto& s) { return s->ticket != ticket; }));
  }
  if (others >= guest_cap()) {
    bool changed = false;
    {
      std::lock_guard lock(tickets_mutex_);
      if (Grant* g = tickets_.find(ticket); g && g->state != GrantState::Refused) {
        g->state = GrantState::Refused;
        changed = true;
      }
    }
    if (changed) send_guest_state(true);
    return;
  }
  const std::string hello = utf8::sanitize(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));

  const std::string info = guest_info(hello);
  std::vector<uint8_t> reply;
  const auto keys = write_hello_reply(hs, id, info, reply);
  if (!keys) return;

  std::optional<GuestConfig> config;
  {
    std::shared_lock lock(guest_config_mutex_);
    config = guest_config_;
  }
  std::vector<Address> relays;
  for (const Cand& c : grant.cands) {
    if (c.kind == CandKind::Relay) relays.push_back(c.address);
  }
  auto fresh = std::make_shared<GuestSession>(grant.name, std::move(relays), ticket,
                                              to_hex(grant.key), *keys, from, now, id,
                                              guest_params(config, hello, grant.kbps_cap));
  socket_.send_to(reply, from);

  std::lock_guard lock(guest_proving_mutex_);
  make_room(guest_proving_, kMaxGuestProving, id);
  guest_proving_[id] = GuestProving{{d.begin(), d.end()}, std::move(reply), now, std::move(fresh)};
}

bool Host::answer_repeated_guest_hello(uint32_t id, std::span<const uint8_t> d, const Address& from,
                                       Micros now) {
  std::vector<uint8_t> reply;
  {
    std::lock_guard lock(guest_proving_mutex_);
    if (const auto it = guest_proving_.find(id);
        it != guest_proving_.end() &&
        std::equal(d.begin(), d.end(), it->second.hello.begin(), it->second.hello.end())) {
      reply = it->second.reply;
    } else {
      std::erase_if(guest_proving_, [now](const auto& e) {
        return now >= e.second.made && now - e.second.made >= kGuestProvingLife;
      });
      return false;
    }
  }
  // Friends come from anywhere and a copied hello can name any source: repeats draw on the
  // same bucket as new hellos, so the host cannot be made to reflect replies at a high rate.
  if (take_guest_token(from, now)) socket_.send_to(reply, from);
  return true;
}

bool Host::take_guest_token(const Address& from, Micros now) {
  std::lock_guard lock(guest_buckets_mutex_);
  if (!guest_buckets_) guest_buckets_.emplace(kGuestBucketRate, kGuestBucketSize, kMaxSources, now);
  return guest_buckets_->take(from, now);
}

std::string Host::guest_info(const std::string& hello) const {
  std::optional<GuestConfig> config;
  {
    std::shared_lock lock(guest_config_mutex_);
    config = guest_config_;
  }
  return raze::guest_info(config, hello, name());
}

std::string Host::guest_info_suffix() const {
  std::optional<GuestConfig> config;
  {
    std::shared_lock lock(guest_config_mutex_);
    config = guest_config_;
  }
  return config ? headset_info_suffix(*config, guest_cap()) : std::string();
}

bool Host::on_guest_data(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed,
                         const Address& from, Micros now, std::vector<uint8_t>& scratch) {
  std::shared_ptr<GuestSession> guest;
  {
    std::shared_lock lock(guests_mutex_);
    for (const auto& g : guests_) {
      if (g->link.id() == id) guest = g;
    }
  }
  if (guest) {
    if (!guest->link.transport().open(nonce, sealed, scratch)) return true;
  } else {
    bool taken = false;
    guest = confirm_guest(id, nonce, sealed, from, now, scratch, taken);
    if (!guest) return taken;
  }

  // A friend pings along every path it tries; only other messages may move it.
  const bool ping = !scratch.empty() && scratch[0] == wire::kPing;
  if (guest->link.heard(from, now, !ping)) {
    const GuestPath path = classify_path(from, guest->relays);
    guest->set_path(path);
    {
      std::lock_guard lock(tickets_mutex_);
      if (Grant* g = tickets_.find(guest->ticket)) g->path = static_cast<uint8_t>(path);
    }
    if (uint64_t held = 0; guest->path_log.allow(now, held)) {
      log_line("guest " + guest->name + " now " + std::string(path_name(path)) +
               (held ? " (" + std::to_string(held) + " earlier changes not logged)" : ""));
    }
  }
  on_guest_message(*guest, scratch, from, now);
  return true;
}

std::shared_ptr<GuestSession> Host::confirm_guest(uint32_t id, uint64_t nonce,
                                                  std::span<const uint8_t> sealed,
                                                  const Address& from, Micros now,
                                                  std::vector<uint8_t>& scratch, bool& taken) {
  std::shared_ptr<GuestSession> fresh;
  {
    std::lock_guard lock(guest_proving_mutex_);
    const auto it = guest_proving_.find(id);
    taken = it != guest_proving_.end();
    if (!taken || !it->second.session->link.transport().open(nonce, sealed, scratch)) {
      return nullptr;
    }
    fresh = std::move(it->second.session);
    guest_proving_.erase(it);
  }
  punches_->cancel(fresh->ticket);  // the path is open
  // The ticket may have been revoked, replaced for another key or run out since the hello.
  const auto ticket_stands = [&] {
    std::lock_guard lock(tickets_mutex_);
    const Grant* g = tickets_.find(fresh->ticket);
    return g && !expired(*g, now) && to_hex(g->key) == fresh->link.key();
  };
  if (!ticket_stands()) return nullptr;

  const GuestPath path = classify_path(from, fresh->relays);
  fresh->set_path(path);
  fresh->link.heard(from, now);
  {
    std::unique_lock lock(guests_mutex_);
    std::erase_if(guests_, [&](const auto& g) { return g->ticket == fresh->ticket; });
    guests_.push_back(fresh);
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
    std::unique_lock lock(guests_mutex_);
    std::erase(guests_, fresh);
    return nullptr;
  }
  log_line("guest " + fresh->name + " watching (" + std::string(path_name(path)) + ")");
  guest_key_request_.store(1);
  tell_guests_changed();
  send_guest_state(true);
  return fresh;
}

void Host::on_guest_message(GuestSession& guest, std::span<const uint8_t> m, const Address& from,
                            Micros now) {
  if (m.empty()) return;
  const uint8_t* p = m.data();
  std::vector<uint8_t> out;
  switch (m[0]) {
    case wire::kPing:
      // To the source, which a ping does not make the friend's address.
      if (const auto reply = wire::ping_reply(m, now_us())) {
        append_session_datagram(guest.link.transport(), guest.link.id(), *reply, out);
        socket_.send_to(out, from);
      }
      return;
    case wire::kShapeResend: {
      if (m.size() < wire::kMinShapeResend) return;
      resend_shape(guest.link, wire::u32(p + 1), out);
      return;
    }
    case wire::kKeyFrameRequest: {
      const auto r = wire::read_key_frame_request(m);
      if (!r) return;
      if (r->full) {
        guest_key_request_.store(1);
        return;
      }
      uint8_t none = 0;
      guest_key_request_.compare_exchange_strong(none, 2);
      guest.with_rate([now](RateCtl& rate) { rate.on_loss(now); });
      return;
    }
    case wire::kFrameReport:
      if (const auto r = wire::read_frame_report(m)) {
        guest.with_rate([&](RateCtl& rate) { rate.on_whole(r->frame, r->first, r->second); });
      }
      return;
    case wire::kBye:
      drop_guest(guest.ticket, false, "left");
      return;
    default:
      return;
  }
}

}  // namespace raze
