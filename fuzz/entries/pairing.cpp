// The pairing table driven by a script of operations, on a fresh table and a made-up clock per
// input. Built commits and reveals carry real commitments, so reveals can match and the whole
// lifecycle (code, answer, refusal memory, expiry) is reachable.
//
// Script: repeated [op u8] then, by op % 6:
//   0 raw commit   [from u8][len u8][bytes]   (from bit 7: pairing open)
//   1 raw reveal   [from u8][len u8][bytes]
//   2 built commit [from u8][id u32][key u8][nonce u8]
//   3 built reveal [from u8][id u32][key u8][nonce u8][len u8][name bytes]
//   4 answer       [id u32][accept u8]
//   5 time passes  [seconds u8]
// Missing bytes read as zero.

#include <algorithm>
#include <array>
#include <vector>

#include "crypto/primitives.h"
#include "entries.h"
#include "pair/pairing_table.h"
#include "proto/wire.h"

namespace raze::fuzz {
namespace {

constexpr std::size_t kMaxOps = 128;

class Reader {
 public:
  explicit Reader(Input in) : in_(in) {}
  bool done() const { return pos_ >= in_.size(); }
  uint8_t u8() { return pos_ < in_.size() ? in_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
    return v;
  }
  Input bytes(std::size_t n) {
    n = std::min(n, in_.size() - std::min(pos_, in_.size()));
    const Input out = in_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  Input in_;
  std::size_t pos_ = 0;
};

const std::array<Address, 4>& addresses() {
  static const std::array<Address, 4> all = {
      *Address::parse("127.0.0.1", 40001), *Address::parse("127.0.0.1", 40002),
      *Address::parse("192.168.1.20", 40001), *Address::parse("fe80::1", 40003)};
  return all;
}

// Four headsets with fixed keys.
const PublicKey& headset_key(uint8_t which) {
  static const std::array<PublicKey, 4> keys = [] {
    std::array<PublicKey, 4> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      crypto::Key priv{};
      priv.fill(static_cast<uint8_t>(0x40 + i));
      out[i] = crypto::x25519_public(priv).value_or(PublicKey{});
    }
    return out;
  }();
  return keys[which & 3];
}

PairNonce nonce_of(uint8_t which) {
  PairNonce n{};
  n.fill(which);
  return n;
}

void check(const std::optional<Outgoing>& out) {
  if (out && out->datagram.size() != kPairReplySize && out->datagram.size() != kPairDoneSize) {
    fail("pairing answer of an unexpected size");
  }
}

}  // namespace

bool pairing(Input in) {
  PublicKey host{};
  host.fill(0x5A);
  uint8_t counter = 0;
  PairingTable table(host,
                     [&counter]() -> std::optional<PairNonce> { return nonce_of(++counter); });
  Micros now = 1000 * kSeconds;
  Reader r(in);
  for (std::size_t n = 0; n < kMaxOps && !r.done(); ++n) {
    const uint8_t op = r.u8();
    switch (op % 6) {
      case 0: {
        const uint8_t from = r.u8();
        const Input d = r.bytes(r.u8());
        check(table.on_commit(d, addresses()[from & 3], now, (from & 0x80) != 0));
        break;
      }
      case 1: {
        const uint8_t from = r.u8();
        const Input d = r.bytes(r.u8());
        check(table.on_reveal(d, addresses()[from & 3], now).send);
        break;
      }
      case 2: {
        const uint8_t from = r.u8();
        const uint32_t id = r.u32();
        const PublicKey& key = headset_key(r.u8());
        const PairNonce nonce = nonce_of(r.u8());
        const auto c = commitment(key, nonce);
        if (!c) fail("commitment failed");
        MessageWriter w;
        w.u8(wire::kPairCommit).u8(wire::kVersion).u32(id).bytes(*c);
        check(table.on_commit(w.out(), addresses()[from & 3], now, (from & 0x80) != 0));
        break;
      }
      case 3: {
        const uint8_t from = r.u8();
        const uint32_t id = r.u32();
        const PublicKey& key = headset_key(r.u8());
        const PairNonce nonce = nonce_of(r.u8());
        const Input name = r.bytes(r.u8());
        MessageWriter w;
        w.u8(wire::kPairReveal).u8(wire::kVersion).u32(id).bytes(key).bytes(nonce).bytes(name);
        const auto outcome = table.on_reveal(w.out(), addresses()[from & 3], now);
        check(outcome.send);
        if (outcome.request) {
          if (outcome.request->code >= kCodeModulus) fail("confirmation code above six digits");
          if (outcome.request->key.size() != 64) fail("pairing key text is not 64 digits");
        }
        break;
      }
      case 4: {
        const uint32_t id = r.u32();
        const auto outcome = table.answer(id, (r.u8() & 1) != 0, now, "2024-05-06");
        check(outcome.send);
        break;
      }
      default:
        now += r.u8() * kSeconds;
        break;
    }
    if (table.revealed() > kMaxPending) fail("more pairings pending than allowed");
    if (table.size() - table.revealed() > kMaxUnrevealed) fail("more commits kept than allowed");
  }
  return true;
}

}  // namespace raze::fuzz
