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
  return it == pending_.end() ? nullptr : &it->second;
}

void PairingTable::purge(Micros now) {
  std::erase_if(pending_, [now](const auto& entry) {
    const Pending& p = entry.second;
    const Micros life = p.revealed_key() ? kRevealedLife : kUnrevealedLife;
    return whole_seconds(p.created(), now) >= life / kSeconds;
  });
}

bool PairingTable::refused_recently(const Address& from, Micros now) const {
  const auto it = refused_.find(from.ip_text());
  return it != refused_.end() && whole_seconds(it->second, now) < kRefusalMemory / kSeconds;
}

bool PairingTable::someone_waiting(uint32_t except_id) const {
  return std::any_of(pending_.begin(), pending_.end(), [except_id](const auto& entry) {
    return entry.first != except_id && entry.second.revealed_key() &&
           entry.second.answer() == Answer::None;
  });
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
      const bool unanswered = std::any_of(pending_.begin(), pending_.end(), [](const auto& e) {
        return e.second.answer() == Answer::None;
      });
      if (unanswered) return std::nullopt;
    }
    const auto same_ip = std::count_if(pending_.begin(), pending_.end(), [&from](const auto& e) {
      return e.second.peer().same_ip(from);
    });
    if (pending_.size() >= kMaxPending || static_cast<std::size_t>(same_ip) >= kMaxPendingPerIp) {
      return std::nullopt;
    }
    const auto nonce = nonces_();
    if (!nonce) return std::nullopt;
    Digest c{};
    const auto committed = datagram.subspan<wire::kPlainHeader, 32>();
    std::copy(committed.begin(), committed.end(), c.begin());
    it = pending_.emplace(id, Pending(id, from, c, *nonce, now)).first;
  }

  // A repeated commit keeps the first commitment and nonce, so its reply is identical.
  if (!(it->second.peer() == from)) return std::nullopt;
  return Outgoing{from, it->second.reply(host_key_)};
}

RevealOutcome PairingTable::on_reveal(std::span<const uint8_t> datagram, const Address& from) {
  if (!plain_head_ok(datagram, wire::kPairReveal, wire::kMinPairReveal)) return {};
  const uint32_t id = id_of(datagram);

  const bool other_waiting = someone_waiting(id);
  const auto it = pending_.find(id);
  if (it == pending_.end() || !(it->second.peer() == from)) return {};
  Pending& p = it->second;

  // The headset repeats its reveal until it hears the answer.
  if (p.answer() != Answer::None) return {Outgoing{from, p.done(p.answer())}, std::nullopt};

  // One code on screen at a time, and a revealed entry keeps its first key.
  if (other_waiting || p.revealed_key()) return {};

  const auto code = p.on_reveal(host_key_, datagram);
  if (!code) return {};
  return {std::nullopt, PairingRequest{id, *code, p.name(), to_hex(*p.revealed_key())}};
}

AnswerOutcome PairingTable::answer(uint32_t id, bool accept, Micros now, std::string_view today) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return {};
  Pending& p = it->second;

  // The first decision is final: a later one must neither store a refused headset nor
  // tell an accepted one it was refused.
  if (p.answer() != Answer::None) return {};
  // No code was shown for an unrevealed entry, so there is nothing the user could accept.
  if (accept && !p.revealed_key()) return {};

  AnswerOutcome out;
  if (accept) {
    p.set_answer(Answer::Accepted);
    out.accepted = PairedHeadset{to_hex(*p.revealed_key()), p.name(), std::string(today)};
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
