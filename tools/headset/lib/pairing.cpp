#include "pairing.h"

#include <algorithm>
#include <cstdio>

#include "lib/utf8.h"
#include "pair/pending.h"
#include "proto/wire.h"

namespace raze::sim {
namespace {

constexpr int kIdentifyTries = 3;
constexpr int kIdentifyWaitMs = 700;
constexpr Micros kCommitWithin = 5 * kSeconds;
constexpr Micros kCommitEvery = 500 * kMillis;
constexpr Micros kRevealEvery = kSeconds;

uint32_t random_id() {
  const auto n = os_nonce();
  return n ? wire::u32(n->data()) : static_cast<uint32_t>(now_us());
}

bool matches(const std::vector<uint8_t>& d, uint8_t type, uint32_t id, std::size_t min) {
  return d.size() >= min && d[0] == type && d[1] == wire::kVersion && wire::u32(d.data() + 2) == id;
}

}  // namespace

std::string format_code(uint32_t code) {
  char buf[16];
  (void)std::snprintf(buf, sizeof buf, "%03u %03u", (code / 1000) % 1000, code % 1000);
  return buf;
}

Result<HostIdentity> identify(peer::Headset& hs, uint8_t version) {
  const uint32_t id = random_id();
  MessageWriter w;
  w.u8(wire::kIdentityRequest).u8(version).u32(id);
  for (int attempt = 0; attempt < kIdentifyTries; ++attempt) {
    hs.socket().send(w.out(), hs.host());
    const Micros until = now_us() + static_cast<Micros>(kIdentifyWaitMs) * kMillis;
    for (Micros now = now_us(); now < until; now = now_us()) {
      const auto d = hs.socket().recv(static_cast<int>((until - now) / kMillis) + 1);
      if (!d) break;
      if (d->size() < 6 || wire::u32(d->data() + 2) != id) continue;
      if ((*d)[0] == wire::kIdentityReply && d->size() >= 38) {
        HostIdentity out;
        std::copy(d->begin() + 6, d->begin() + 38, out.key.begin());
        out.name = utf8::sanitize({reinterpret_cast<const char*>(d->data()) + 38, d->size() - 38});
        return out;
      }
      if ((*d)[0] == wire::kOtherVersion) {
        HostIdentity out;
        out.other_version = true;
        out.name = utf8::sanitize({reinterpret_cast<const char*>(d->data()) + 6, d->size() - 6});
        return out;
      }
    }
  }
  return Error{ETIMEDOUT, "no identity reply from " + hs.host().text()};
}

Result<PairResult> pair(peer::Headset& hs, const std::string& name, Micros wait,
                        const std::function<void(uint32_t)>& on_code) {
  const auto c = hs.commit(random_id());
  const auto commit = hs.commit_datagram(c);
  std::optional<std::vector<uint8_t>> reply;
  const Micros commit_until = now_us() + kCommitWithin;
  Micros last = 0;
  for (Micros now = now_us(); now < commit_until && !reply; now = now_us()) {
    if (now >= last + kCommitEvery) {
      hs.socket().send(commit, hs.host());
      last = now;
    }
    auto d = hs.socket().recv(50);
    if (!d) continue;
    if (matches(*d, wire::kPairDone, c.id, 7)) {
      PairResult r;
      r.answer = static_cast<PairAnswer>(std::min<uint8_t>((*d)[6], 2));
      return r;  // refused recently, pairing closed on the host
    }
    if (matches(*d, wire::kPairReply, c.id, 54)) reply = std::move(d);
  }
  if (!reply) {
    return Error{ETIMEDOUT, "no pairing reply from " + hs.host().text() +
                                ": pairing is closed there, or another request is waiting"};
  }
  const auto code = peer::Headset::code_from_reply(c, hs.keys(), *reply);
  if (!code) return Error{EPROTO, "the host's pairing reply could not be read"};
  PairResult r;
  r.code = *code;
  std::copy(reply->begin() + 6, reply->begin() + 38, r.host_key.begin());
  if (on_code) on_code(*code);

  const auto reveal = hs.reveal_datagram(c, name);
  const Micros until = now_us() + wait;
  last = 0;
  for (Micros now = now_us(); now < until; now = now_us()) {
    if (now >= last + kRevealEvery) {
      hs.socket().send(reveal, hs.host());
      last = now;
    }
    const auto d = hs.socket().recv(50);
    if (d && matches(*d, wire::kPairDone, c.id, 7)) {
      r.answer = static_cast<PairAnswer>(std::min<uint8_t>((*d)[6], 2));
      return r;
    }
  }
  return Error{ETIMEDOUT, "no answer from the host within the time allowed"};
}

}  // namespace raze::sim
