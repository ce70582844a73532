// The receive thread: reads the one socket, classifies each datagram and hands it on, and keeps
// time (multicast refresh, session timeout, friend maintenance, the stop flag).
//
// Classification, first match wins:
//   1. STUN (byte 0 < 64 and the magic cookie)       -> STUN answers
//   2. type 11, friend hello                         -> friends (no source or token test)
//   3. any other plain datagram: local sources only, one token of that source's datagram bucket
//   4. types 1/4/6/8 with another version            -> type-10 reply, reported once per 300 s
//   5. 1 hello, 4 identity, 6 commit, 8 reveal, 16 session message

#include <vector>

#include "host/host.h"
#include "session/log.h"

namespace raze {

void Host::recv_loop() {
  if (stop_.load()) return;
  std::vector<uint8_t> buffer(wire::kMaxDatagram);
  std::vector<uint8_t> scratch;
  scratch.reserve(2048);
  Micros refreshed = now_us();
  uint32_t dropped = 0;  // the socket's running count of datagrams it had no room for
  for (;;) {
    if (now_us() - refreshed > kMulticastRefresh) {
      refreshed = now_us();
      if (const int joined = join_all_nodes(socket_); joined > 0) {
        log_line("listening for headsets on " + std::to_string(joined) + " new interface(s)");
      }
    }
    Address from;
    const uint32_t dropped_before = dropped;
    if (const auto n = socket_.recv_from(buffer, from, &dropped)) {
      const Micros read_at = now_us();
      if (dropped != dropped_before) last_overflow_.store(read_at);
      handle_datagram(std::span(buffer.data(), *n), from, read_at, scratch);
    }
    const Micros now = now_us();
    check_timeout(now);
    if (!maintained_ || now - *maintained_ >= kMaintenanceEvery) {
      maintained_ = now;
      friends_.maintain(now);
    }
    if (stop_.load()) return;
  }
}

void Host::handle_datagram(std::span<const uint8_t> d, const Address& from, Micros now,
                           std::vector<uint8_t>& scratch) {
  if (wire::is_stun(d)) return friends_.on_stun(d, from);
  if (!d.empty() && d[0] == wire::kFriendHello) {
    if (d.size() >= wire::kMinFriendHello && d[1] == wire::kVersion)
      friends_.on_hello(d, from, now);
    return;
  }
  if ((d.empty() || d[0] != wire::kSession) && !admit_plain(from, now)) return;
  if (answer_other_version(d, from, now)) return;
  if (d.empty()) return;
  switch (d[0]) {
    case wire::kHello:
      return on_hello(d, from, now);
    case wire::kIdentityRequest:
      return on_identity_request(d, from);
    case wire::kPairCommit:
      return on_pair_commit(d, from);
    case wire::kPairReveal:
      return on_pair_reveal(d, from);
    case wire::kSession:
      return on_session_message(d, from, now, scratch);
    default:
      return;
  }
}

bool Host::admit_plain(const Address& from, Micros now) {
  if (!from.is_local()) return false;
  std::lock_guard lock(plain_buckets_mutex_);
  return plain_buckets_.take(from, now);
}

bool Host::take_key_agreement(const Address& from, Micros now) {
  std::lock_guard lock(key_agreement_mutex_);
  if (trusted_.contains(from, now) && trusted_agreements_.take(now)) return true;
  return key_agreements_.take(now);
}

bool Host::take_paired_agreement(const std::string& key, Micros now) {
  std::lock_guard lock(key_agreement_mutex_);
  // Only paired keys come here, so the map stays as small as the paired list; keys forgotten
  // meanwhile are dropped now and then.
  if (paired_agreements_.size() > 4 * kMaxTrusted) paired_agreements_.clear();
  auto it = paired_agreements_.find(key);
  if (it == paired_agreements_.end()) {
    it = paired_agreements_.emplace(key, Bucket(kPairedAgreementRate, kPairedAgreementBurst, now))
             .first;
  }
  return it->second.take(now);
}

bool Host::take_refusal_check(Micros now) {
  std::lock_guard lock(key_agreement_mutex_);
  return refusal_checks_.take(now);
}

void Host::trust_source(const Address& from, Micros now) {
  {
    std::lock_guard lock(key_agreement_mutex_);
    trusted_.add(from, now);
  }
  {
    std::lock_guard lock(plain_buckets_mutex_);
    plain_buckets_.protect(from, now);
  }
  std::lock_guard lock(handshake_buckets_mutex_);
  handshake_buckets_.protect(from, now);
}

bool Host::answer_other_version(std::span<const uint8_t> d, const Address& from, Micros now) {
  const auto reply = other_version_reply(d, name());
  if (!reply) return false;
  socket_.send_to(*reply, from);
  {
    std::lock_guard lock(version_log_mutex_);
    if (version_logged_ && now - *version_logged_ <= kVersionReportEvery) return true;
    version_logged_ = now;
  }
  log_line("a headset speaks protocol " + std::to_string(d[1]) + " (this PC " +
           std::to_string(wire::kVersion) + ")");
  emit(event::OtherVersion{d[1]});
  return true;
}

void Host::on_identity_request(std::span<const uint8_t> d, const Address& from) {
  if (d.size() < wire::kMinIdentityRequest || d[1] != wire::kVersion) return;
  MessageWriter w;
  w.u8(wire::kIdentityReply).u8(wire::kVersion).bytes(d.subspan(2, 4));
  w.bytes(keys_.public_key).text(name());
  socket_.send_to(w.out(), from);
}

}  // namespace raze
