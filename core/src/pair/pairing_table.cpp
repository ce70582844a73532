#include "pair/pairing_table.h"

#include <algorithm>
#include <utility>

#include "lib/records.h"
#include "proto/wire.h"

namespace raze {
namespace {

Micros elapsed(Micros since, Micros now) { return now > since ? now - since : 0; }

// Whole seconds, as the headset and the user count them.
Micros whole_seconds(Micros since, Micros now) { return elapsed(since, now) / kSeconds; }

bool plain_head_ok(std::span<const uint8_t> d, uint8_t type, std::size_t min_size) {
  return d.size() >= min_size && d[0] == type && d[1] == wire::kVersion;
}

uint32_t id_of(std::span<const uint8_t> d) { return wire::u32(d.data() + 2); }

}  // namespace

PairingTable::PairingTable(const PublicKey& host_key, NonceSource nonces)
    : host_key_(host_key), nonces_(nonces ? std::move(nonces) : NonceSource(os_nonce)) {}

const Pending* PairingTable::find(uint32_t id) const {
  const auto it = pending_.find(id);
  return it == pending_.end() ? nullptr : &it->second.pending;
}

std::size_t PairingTable::revealed() const {
  return static_cast<std::size_t>(std::ranges::count_if(
      pending_, [](const auto& entry) { return entry.second.pending.revealed_key().has_value(); }));
}

void PairingTable::purge(Micros now) {
  std::erase_if(pending_, [now](const auto& entry) {
    const Pending& p = entry.second.pending;
    return elapsed(p.created(), now) >= (p.revealed_key() ? kRevealedLife : kUnrevealedLife);
  });
}

// Only unrevealed entries give way: anyone can forge one, while a revealed one may be on the
// user's screen. Revealed entries are bounded by kMaxPending (kMaxPendingPerIp per address);
// unrevealed ones by kMaxUnrevealed. A newcomer whose address already holds kMaxPendingPerIp
// unrevealed entries replaces its own oldest; one that finds the unrevealed entries at their
// bound replaces the oldest of them, whatever its address. So forged commits cost each other
// their places, and an honest commit, one round trip from its reveal, is pushed out only by
// kMaxUnrevealed newer commits from at least kMaxUnrevealed / kMaxPendingPerIp other addresses.
PairingTable::Room PairingTable::room_for(const Address& from) const {
  std::size_t revealed = 0, mine_revealed = 0, unrevealed = 0, mine_unrevealed = 0;
  for (const auto& [id, e] : pending_) {
    const bool mine = e.pending.peer().same_ip(from);
    if (e.pending.revealed_key()) {
      ++revealed;
      mine_revealed += mine;
    } else {
      ++unrevealed;
      mine_unrevealed += mine;
    }
  }
  if (revealed >= kMaxPending || mine_revealed >= kMaxPendingPerIp) return Room{};
  const bool own_full = mine_unrevealed >= kMaxPendingPerIp;
  if (!own_full && unrevealed < kMaxUnrevealed) return Room{true, std::nullopt};

  std::optional<uint32_t> replaces;
  uint64_t serial = 0;
  for (const auto& [id, e] : pending_) {
    if (e.pending.revealed_key() || (own_full && !e.pending.peer().same_ip(from))) continue;
    if (!replaces || e.serial < serial) {
      replaces = id;
      serial = e.serial;
    }
  }
  return Room{replaces.has_value(), replaces};
}

bool PairingTable::refused_recently(const Address& from, Micros now) const {
  const auto it = refused_.find(from.ip_text());
  return it != refused_.end() && whole_seconds(it->second, now) < kRefusalMemory / kSeconds;
}

bool PairingTable::someone_waiting(uint32_t except_id) const {
  return std::any_of(pending_.begin(), pending_.end(), [except_id](const auto& entry) {
    const Pending& p = entry.second.pending;
    return entry.first != except_id && p.revealed_key() && p.answer() == Answer::None;
  });
}

const PairingTable::Shown* PairingTable::shown(uint32_t id) const {
  const auto it =
      std::find_if(shown_.begin(), shown_.end(), [id](const Shown& s) { return s.id == id; });
  return it == shown_.end() ? nullptr : &*it;
}

std::optional<Outgoing> PairingTable::on_commit(std::span<const uint8_t> datagram,
                                                const Address& from, Micros now, bool open) {
  if (!plain_head_ok(datagram, wire::kPairCommit, wire::kMinPairCommit)) return std::nullopt;
  const uint32_t id = id_of(datagram);

  purge(now);

  auto it = pending_.find(id);
  if (it == pending_.end()) {
    if (!open) {
      if (refused_recently(from, now)) return Outgoing{from, closed(id)};
      // One request at a time while closed: a revealed one waiting for the user holds off new
      // commits. Unrevealed entries do not, or forged commits alone could keep pairing shut.
      if (someone_waiting(id)) return std::nullopt;
    }
    const Room room = room_for(from);
    if (!room.ok) return std::nullopt;
    const auto nonce = nonces_();
    if (!nonce) return std::nullopt;
    if (room.replaces) pending_.erase(*room.replaces);
    Digest c{};
    const auto committed = datagram.subspan<wire::kPlainHeader, 32>();
    std::copy(committed.begin(), committed.end(), c.begin());
    it = pending_.emplace(id, Entry{Pending(id, from, c, *nonce, now), next_serial_++}).first;
  }

  // A repeated commit keeps the first commitment and nonce, so its reply is identical.
  const Pending& p = it->second.pending;
  if (!(p.peer() == from)) return std::nullopt;
  return Outgoing{from, p.reply(host_key_)};
}

RevealOutcome PairingTable::on_reveal(std::span<const uint8_t> datagram, const Address& from,
                                      Micros now) {
  if (!plain_head_ok(datagram, wire::kPairReveal, wire::kMinPairReveal)) return {};
  const uint32_t id = id_of(datagram);

  purge(now);
  const bool other_waiting = someone_waiting(id);
  const auto it = pending_.find(id);
  if (it == pending_.end() || !(it->second.pending.peer() == from)) return {};
  Pending& p = it->second.pending;

  // The headset repeats its reveal until it hears the answer.
  if (p.answer() != Answer::None) return {Outgoing{from, p.done(p.answer())}, std::nullopt};

  // One code on screen at a time, and a revealed entry keeps its first key. An id shown once
  // is not shown for another entry while remembered: the user's answer names only the id.
  if (other_waiting || p.revealed_key() || shown(id)) return {};
  // Commits from the same address may have been revealed since this one came in.
  std::size_t revealed = 0, mine_revealed = 0;
  for (const auto& [other, e] : pending_) {
    if (!e.pending.revealed_key()) continue;
    ++revealed;
    mine_revealed += e.pending.peer().same_ip(from);
  }
  if (revealed >= kMaxPending || mine_revealed >= kMaxPendingPerIp) return {};

  const auto code = p.on_reveal(host_key_, datagram);
  if (!code) return {};
  shown_.push_back(Shown{id, it->second.serial, *p.revealed_key()});
  if (shown_.size() > kShownMemory) shown_.pop_front();
  return {std::nullopt, PairingRequest{id, *code, p.name(), to_hex(*p.revealed_key())}};
}

AnswerOutcome PairingTable::answer(uint32_t id, bool accept, Micros now, std::string_view today,
                                   const Store& store) {
  // The answer is for the request shown: that very entry, not a later one under the same id,
  // with the key shown.
  const Shown* s = shown(id);
  if (!s) return {};
  const auto it = pending_.find(id);
  if (it == pending_.end() || it->second.serial != s->serial) return {};
  Pending& p = it->second.pending;
  if (p.revealed_key() != s->key) return {};

  // The first decision is final: a later one must neither store a refused headset nor
  // tell an accepted one it was refused.
  if (p.answer() != Answer::None) return {};

  AnswerOutcome out;
  PairedHeadset headset{to_hex(*p.revealed_key()), p.name(), std::string(today)};
  if (accept && store && !store(headset)) {
    // Not the user's refusal: the address is not held back.
    p.set_answer(Answer::Refused);
    out.unstored = true;
  } else if (accept) {
    p.set_answer(Answer::Accepted);
    out.accepted = std::move(headset);
  } else {
    p.set_answer(Answer::Refused);
    // Older refusals no longer matter; this keeps the table small.
    std::erase_if(refused_, [now](const auto& entry) {
      return whole_seconds(entry.second, now) >= kRefusalMemory / kSeconds;
    });
    refused_[p.peer().ip_text()] = now;
  }
  out.send = Outgoing{p.peer(), p.done(p.answer())};
  return out;
}

}  // namespace raze
