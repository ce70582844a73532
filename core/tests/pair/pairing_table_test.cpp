#include "pair/pairing_table.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/records.h"
#include "proto/wire.h"

namespace raze {
namespace {

constexpr Micros kS = kSeconds;

const PublicKey kHostKey = [] {
  PublicKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0x80 + i);
  return k;
}();

// A headset's side of the exchange.
struct Headset {
  uint32_t id;
  Address addr;
  uint8_t seed;  // makes its key and nonce

  PublicKey key() const {
    PublicKey k{};
    k.fill(seed);
    return k;
  }
  PairNonce nonce() const {
    PairNonce n{};
    n.fill(static_cast<uint8_t>(seed + 1));
    return n;
  }
  std::vector<uint8_t> commit() const {
    MessageWriter w;
    w.u8(wire::kPairCommit).u8(wire::kVersion).u32(id).bytes(*commitment(key(), nonce()));
    return w.take();
  }
  std::vector<uint8_t> reveal(std::string_view name = "Quest 3",
                              std::optional<PublicKey> k = std::nullopt,
                              std::optional<PairNonce> n = std::nullopt) const {
    MessageWriter w;
    w.u8(wire::kPairReveal).u8(wire::kVersion).u32(id).bytes(k.value_or(key()));
    w.bytes(n.value_or(nonce())).text(name);
    return w.take();
  }
  std::vector<uint8_t> done(Answer a) const {
    MessageWriter w;
    w.u8(wire::kPairDone).u8(wire::kVersion).u32(id).u8(static_cast<uint8_t>(a));
    return w.take();
  }
};

Address addr(const char* text) { return *Address::parse(text); }

class Pairing : public ::testing::Test {
 protected:
  PairingTable fresh_table() {
    // Each new entry gets a different, predictable host nonce.
    return PairingTable(kHostKey, [this]() -> std::optional<PairNonce> {
      PairNonce n{};
      n.fill(++nonces_drawn_);
      return n;
    });
  }
  // For tables of cases: each case starts empty.
  void reset() { table_ = fresh_table(); }

  uint8_t nonces_drawn_ = 0;
  PairingTable table_ = fresh_table();

  std::optional<Outgoing> commit(const Headset& h, Micros now, bool open = true) {
    return table_.on_commit(h.commit(), h.addr, now, open);
  }
  RevealOutcome reveal(const Headset& h, Micros now, std::string_view name = "Quest 3") {
    return table_.on_reveal(h.reveal(name), h.addr, now);
  }
  // Commit and reveal; the request must come out.
  PairingRequest pair_up(const Headset& h, Micros now, bool open = true) {
    EXPECT_TRUE(commit(h, now, open)) << h.id;
    auto r = reveal(h, now);
    EXPECT_FALSE(r.send);
    return r.request.value_or(PairingRequest{});
  }
  std::vector<uint8_t> reply_for(const Headset& h) const {
    return table_.find(h.id)->reply(kHostKey);
  }
};

const Headset kA{0x11111111, addr("192.168.1.10:5000"), 0x10};
const Headset kB{0x22222222, addr("192.168.1.20:5000"), 0x20};

TEST_F(Pairing, FullExchangeGivesRequestAndStoresOnAccept) {
  const auto out = commit(kA, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->to, kA.addr);
  ASSERT_EQ(out->datagram.size(), kPairReplySize);
  const PairNonce host_nonce = table_.find(kA.id)->host_nonce();
  EXPECT_TRUE(std::equal(host_nonce.begin(), host_nonce.end(), out->datagram.begin() + 38));

  const auto r = reveal(kA, 0, "  Living room\x01 ");
  ASSERT_TRUE(r.request);
  const PairingRequest want{kA.id, *code(kA.key(), kA.nonce(), kHostKey, host_nonce), "Living room",
                            to_hex(kA.key())};
  EXPECT_EQ(*r.request, want);

  const auto a = table_.answer(kA.id, true, 30 * kS, "2024-05-01");
  ASSERT_TRUE(a.accepted);
  EXPECT_EQ(*a.accepted, (PairedHeadset{to_hex(kA.key()), "Living room", "2024-05-01"}));
  ASSERT_TRUE(a.send);
  EXPECT_EQ(a.send->to, kA.addr);
  EXPECT_EQ(a.send->datagram, kA.done(Answer::Accepted));
}

TEST_F(Pairing, MalformedDatagramsAreIgnored) {
  auto short_commit = kA.commit();
  short_commit.pop_back();
  auto old_commit = kA.commit();
  old_commit[1] = 2;
  EXPECT_FALSE(table_.on_commit(short_commit, kA.addr, 0, true));
  EXPECT_FALSE(table_.on_commit(old_commit, kA.addr, 0, true));
  EXPECT_EQ(table_.size(), 0u);

  ASSERT_TRUE(commit(kA, 0));
  auto short_reveal = kA.reveal("");
  short_reveal.pop_back();
  auto old_reveal = kA.reveal();
  old_reveal[1] = 0;
  EXPECT_FALSE(table_.on_reveal(short_reveal, kA.addr, 0).request);
  EXPECT_FALSE(table_.on_reveal(old_reveal, kA.addr, 0).request);
  EXPECT_FALSE(table_.on_reveal(kA.reveal(), addr("192.168.1.10:5001"), 0).request);
  EXPECT_FALSE(table_.on_reveal(kB.reveal(), kB.addr, 0).request);  // no entry
  EXPECT_FALSE(table_.find(kA.id)->revealed_key());
}

TEST_F(Pairing, WrongRevealLeavesEntryOpenForTheRightOne) {
  ASSERT_TRUE(commit(kA, 0));
  PublicKey other_key = kA.key();
  other_key[0] ^= 1;
  PairNonce other_nonce = kA.nonce();
  other_nonce[15] ^= 1;
  for (const auto& bad : {kA.reveal("x", other_key), kA.reveal("x", std::nullopt, other_nonce)}) {
    const auto r = table_.on_reveal(bad, kA.addr, 0);
    EXPECT_FALSE(r.request);
    EXPECT_FALSE(r.send);
  }
  EXPECT_FALSE(table_.find(kA.id)->revealed_key());

  // The right reveal goes through until the unrevealed entry expires.
  EXPECT_TRUE(reveal(kA, kUnrevealedLife - 1).request);
  // A revealed key is kept: a second valid reveal is not a second request.
  EXPECT_FALSE(reveal(kA, kUnrevealedLife).request);
}

TEST_F(Pairing, NamesAreCleaned) {
  const std::string forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const struct {
    std::string sent;
    std::string shown;
  } cases[] = {
      {"", "Quest"},
      {"\x01\xE2\x80\x8B\xE2\x80\xAE\xEF\xBB\xBF", "Quest"},
      {forty, forty.substr(0, 32)},
  };
  uint32_t id = 1;
  for (const auto& c : cases) {
    PairingTable table(kHostKey);
    const Headset h{id++, kA.addr, 0x30};
    ASSERT_TRUE(table.on_commit(h.commit(), h.addr, 0, true));
    const auto r = table.on_reveal(h.reveal(c.sent), h.addr, 0);
    ASSERT_TRUE(r.request);
    EXPECT_EQ(r.request->name, c.shown);
  }
}

TEST_F(Pairing, ClosedWindowHoldsOffCommitsOnlyWhileARequestWaits) {
  // Commits nobody has revealed do not keep a closed window shut: anyone can forge them.
  ASSERT_TRUE(commit(kA, 0, false));
  ASSERT_TRUE(commit(kB, 0, false));

  // A request waiting for the user does; an open window takes commits anyway.
  ASSERT_TRUE(reveal(kA, 0).request);
  const Headset c{0x33333333, addr("192.168.1.30:5000"), 0x30};
  EXPECT_FALSE(commit(c, 1 * kS, false));
  EXPECT_EQ(table_.find(c.id), nullptr);
  const auto open = commit(c, 1 * kS, true);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->to, c.addr);

  // Once that request is answered, a closed window takes the next one.
  ASSERT_TRUE(table_.answer(kA.id, true, 2 * kS, "2024-05-01").accepted);
  EXPECT_TRUE(commit(Headset{0x44444444, addr("192.168.1.40:5000"), 0x40}, 2 * kS, false));
}

TEST_F(Pairing, RoomIsMadeFromUnrevealedEntries) {
  // An address at its limit replaces its own oldest commit.
  const Headset same1{1, addr("10.0.0.5:6001"), 0x41};
  const Headset same2{2, addr("10.0.0.5:6002"), 0x42};
  const Headset same3{3, addr("10.0.0.5:6003"), 0x43};
  ASSERT_TRUE(commit(same1, 0));
  ASSERT_TRUE(commit(same2, 0));
  ASSERT_TRUE(commit(same3, 1 * kMillis));
  EXPECT_EQ(table_.find(same1.id), nullptr);
  EXPECT_NE(table_.find(same2.id), nullptr);

  // Unrevealed entries from other addresses fill up to their bound; the next newcomer takes
  // the place of the oldest, whatever its address, so no set of addresses holds the table.
  uint32_t id = 100;
  for (std::size_t i = 0; table_.size() < kMaxUnrevealed; ++i) {
    const std::string from = "10.1." + std::to_string(i / 2 / 200) + "." +
                             std::to_string(i / 2 % 200) + ":" + std::to_string(6000 + i % 2);
    ASSERT_TRUE(commit(Headset{id++, addr(from.c_str()), 0x44}, 2 * kMillis));
  }
  const Headset late{8, addr("10.0.0.8:6000"), 0x48};
  EXPECT_TRUE(commit(late, 3 * kMillis));
  EXPECT_EQ(table_.size(), kMaxUnrevealed);
  EXPECT_EQ(table_.find(same2.id), nullptr);
  EXPECT_TRUE(reveal(late, 4 * kMillis).request);

  // Unrevealed entries soon expire and leave room.
  EXPECT_TRUE(commit(Headset{9, addr("10.0.0.9:6000"), 0x49}, kUnrevealedLife + 5 * kMillis));
  EXPECT_EQ(table_.size(), 2u);  // the revealed one and the newcomer
}

TEST_F(Pairing, RevealedEntriesNeverGiveWay) {
  // Two revealed entries of one address: its third commit has nothing of its own to replace.
  const Headset first{1, addr("10.0.0.5:6001"), 0x41};
  const Headset second{2, addr("10.0.0.5:6002"), 0x42};
  pair_up(first, 0);
  ASSERT_TRUE(table_.answer(first.id, true, 0, "2024-05-01").accepted);
  pair_up(second, 0);
  EXPECT_FALSE(commit(Headset{3, addr("10.0.0.5:6003"), 0x43}, 0));

  // A table full of revealed entries turns everyone away.
  ASSERT_TRUE(table_.answer(second.id, false, 0, "").send);
  const Headset third{4, addr("10.0.0.6:6000"), 0x44};
  pair_up(third, 0);
  ASSERT_TRUE(table_.answer(third.id, true, 0, "2024-05-01").accepted);
  pair_up(Headset{5, addr("10.0.0.7:6000"), 0x45}, 0);
  EXPECT_FALSE(commit(Headset{6, addr("10.0.0.8:6000"), 0x46}, 1 * kS));
  EXPECT_EQ(table_.size(), kMaxPending);
}

TEST_F(Pairing, EntriesExpireOnTheNextCommitOrReveal) {
  const struct {
    bool revealed;
    Micros life;
  } cases[] = {{false, kUnrevealedLife}, {true, kRevealedLife}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revealed);
    reset();
    ASSERT_TRUE(commit(kA, 0));
    if (c.revealed) {
      ASSERT_TRUE(reveal(kA, 0).request);
    }
    // Any reveal (even one without an entry) or commit drops what has expired.
    reveal(kB, c.life - 1);
    EXPECT_NE(table_.find(kA.id), nullptr);
    reveal(kB, c.life);
    EXPECT_EQ(table_.find(kA.id), nullptr);

    reset();
    ASSERT_TRUE(commit(kA, 0));
    if (c.revealed) {
      ASSERT_TRUE(reveal(kA, 0).request);
    }
    commit(kB, c.life);
    EXPECT_EQ(table_.find(kA.id), nullptr);
  }
}

TEST_F(Pairing, RepeatedCommitGetsSameReplyOnlyFromSameAddress) {
  const auto first = commit(kA, 0);
  ASSERT_TRUE(first);
  // A repeat carrying another commitment keeps the stored one and the host nonce.
  auto changed = kA.commit();
  changed[10] ^= 0xFF;
  const auto again = table_.on_commit(changed, kA.addr, 1 * kS, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->datagram, first->datagram);
  EXPECT_EQ(nonces_drawn_, 1);
  EXPECT_FALSE(table_.on_commit(kA.commit(), addr("192.168.1.10:5001"), 2 * kS, true));
  EXPECT_TRUE(reveal(kA, 2 * kS).request);
}

TEST_F(Pairing, RefusalAnswersClosedForTenSeconds) {
  pair_up(kA, 0);
  const auto refused = table_.answer(kA.id, false, 5 * kS, "");
  EXPECT_FALSE(refused.accepted);
  ASSERT_TRUE(refused.send);
  EXPECT_EQ(refused.send->to, kA.addr);
  EXPECT_EQ(refused.send->datagram, kA.done(Answer::Refused));

  // Same IP, new id and port, window closed.
  const Headset retry{0x33333333, addr("192.168.1.10:5009"), 0x10};
  const auto early = commit(retry, 15 * kS - 1, false);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->to, retry.addr);
  EXPECT_EQ(early->datagram, retry.done(Answer::None));
  EXPECT_EQ(table_.find(retry.id), nullptr);

  // An open window ignores the refusal memory.
  PairingTable other(kHostKey);
  other.on_commit(kA.commit(), kA.addr, 0, true);
  other.on_reveal(kA.reveal(), kA.addr, 0);
  other.answer(kA.id, false, 0, "");
  const auto open = other.on_commit(retry.commit(), retry.addr, 1 * kS, true);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->datagram.size(), kPairReplySize);

  // From 10 s on, a closed window replies again (A is answered, so nothing is waiting).
  const auto later = commit(retry, 15 * kS, false);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->datagram, reply_for(retry));
}

TEST_F(Pairing, RefusalsAreRememberedPerIp) {
  pair_up(kA, 0);
  table_.answer(kA.id, false, 0, "");
  pair_up(kB, 1 * kS);
  table_.answer(kB.id, false, 10 * kS, "");
  const Headset a2{7, addr("192.168.1.10:7000"), 0x50};
  const Headset b2{8, addr("192.168.1.20:7000"), 0x51};
  ASSERT_TRUE(commit(a2, 10 * kS, false));
  EXPECT_EQ(commit(a2, 10 * kS, false)->datagram.size(), kPairReplySize);
  EXPECT_EQ(commit(b2, 11 * kS, false)->datagram, b2.done(Answer::None));
}

TEST_F(Pairing, RepeatedRevealGetsAnswerUntilExpiry) {
  pair_up(kA, 0);
  ASSERT_TRUE(table_.answer(kA.id, false, 50 * kS, "").send);
  for (const Micros now : {50 * kS, 60 * kS, kRevealedLife - 1}) {
    const auto r = reveal(kA, now);
    ASSERT_TRUE(r.send);
    EXPECT_EQ(r.send->datagram, kA.done(Answer::Refused));
    EXPECT_EQ(r.send->to, kA.addr);
    EXPECT_FALSE(r.request);
  }
  // Answered entries too live kRevealedLife from the commit.
  const auto late = reveal(kA, kRevealedLife);
  EXPECT_FALSE(late.send);
  EXPECT_FALSE(late.request);
  EXPECT_FALSE(table_.answer(kA.id, true, kRevealedLife + 1 * kS, "2024-05-01").send);
}

TEST_F(Pairing, OneCodeWaitsForTheUserAtATime) {
  ASSERT_TRUE(commit(kA, 0));
  ASSERT_TRUE(commit(kB, 0));
  ASSERT_TRUE(reveal(kA, 0).request);
  EXPECT_FALSE(reveal(kB, 0).request);
  EXPECT_FALSE(table_.find(kB.id)->revealed_key());

  table_.answer(kA.id, true, 1 * kS, "2024-05-01");
  EXPECT_TRUE(reveal(kB, 1 * kS).request);
}

TEST_F(Pairing, AnswersThatCannotApply) {
  // Unknown id.
  EXPECT_FALSE(table_.answer(99, true, 0, "2024-05-01").send);

  // An entry whose code was never shown can be neither accepted nor refused.
  ASSERT_TRUE(commit(kA, 0));
  for (const bool accept : {true, false}) {
    const auto blind = table_.answer(kA.id, accept, 1 * kS, "2024-05-01");
    EXPECT_FALSE(blind.send);
    EXPECT_FALSE(blind.accepted);
  }
  EXPECT_EQ(table_.find(kA.id)->answer(), Answer::None);

  // The first decision is final.
  pair_up(kB, 2 * kS);
  ASSERT_TRUE(table_.answer(kB.id, true, 3 * kS, "2024-05-01").accepted);
  const auto flip = table_.answer(kB.id, false, 4 * kS, "");
  EXPECT_FALSE(flip.send);
  EXPECT_EQ(reveal(kB, 4 * kS).send->datagram, kB.done(Answer::Accepted));
  const Headset b_again{9, addr("192.168.1.20:5001"), 0x60};
  EXPECT_NE(commit(b_again, 5 * kS, false)->datagram, b_again.done(Answer::None));
}

TEST_F(Pairing, ForgedCommitsCannotKeepAHeadsetOut) {
  // Other addresses commit with new ids as fast as they like and never reveal; a headset's
  // commit still gets in, and stays until its reveal one round trip later. Up to half as many
  // forging addresses as there are unrevealed places (one fewer) cannot push it out at all.
  for (const int forgers : {1, 4, 10, static_cast<int>(kMaxUnrevealed / kMaxPendingPerIp) - 1}) {
    SCOPED_TRACE(forgers);
    reset();
    uint32_t id = 0x1000;
    const auto forge = [&](int count, Micros now) {
      for (int i = 0; i < count; ++i) {
        const std::string from = "10.9.0." + std::to_string(1 + i % forgers) + ":7000";
        commit(Headset{id++, addr(from.c_str()), 0x77}, now);
        EXPECT_LE(table_.size(), kMaxUnrevealed);
      }
    };
    forge(1000, 0);
    EXPECT_TRUE(commit(kA, 1 * kMillis));
    forge(1000, 2 * kMillis);
    EXPECT_TRUE(reveal(kA, 3 * kMillis).request);
  }
}

TEST_F(Pairing, LateAnswerBindsToTheRequestShown) {
  // The shown request expires unanswered; another address takes its id and reveals another key.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    reset();
    const PairingRequest shown = pair_up(kA, 0);
    const Headset newcomer{kA.id, kB.addr, 0x70};
    ASSERT_TRUE(commit(newcomer, kRevealedLife));
    // That id was shown for another key: showing it again would make the answer ambiguous.
    EXPECT_FALSE(reveal(newcomer, kRevealedLife).request);

    const auto late = table_.answer(shown.id, accept, kRevealedLife + 1 * kS, "2024-05-01");
    EXPECT_FALSE(late.accepted);
    EXPECT_FALSE(late.send);
    EXPECT_EQ(table_.find(kA.id)->answer(), Answer::None);
  }
}

}  // namespace
}  // namespace raze
