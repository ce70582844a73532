// Pairing through a running engine: the headset side over loopback UDP, the user's side
// through the C interface. Time-driven pairing rules are covered by the pairing table's own
// tests; these check what only the whole engine shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine.h"
#include "lib/records.h"
#include "peer/udp_peer.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

using peer::Headset;

std::string utc_today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

std::vector<uint8_t> done(uint32_t id, uint8_t answer) {
  MessageWriter w;
  w.u8(wire::kPairDone).u8(wire::kVersion).u32(id).u8(answer);
  return w.take();
}

struct Entry {
  std::string key, name, date;
};
std::optional<Entry> paired_at(LinkHost* h, int32_t index) {
  char key[65], name[128], date[16];
  if (link_paired_get(h, index, key, name, date) != 1) return std::nullopt;
  return Entry{key, name, date};
}

// Commit and reply; the code the headset derives from the reply.
std::optional<uint32_t> commit(Headset& hs, const Headset::Commit& c) {
  hs.socket().send(hs.commit_datagram(c), hs.host());
  const auto reply = hs.socket().recv(2000);
  if (!reply) return std::nullopt;
  return Headset::code_from_reply(c, hs.keys(), *reply);
}

// Commits as a headset does, again every 250 ms until the host replies or `within_ms` pass;
// the code the headset derives from the reply.
std::optional<uint32_t> commit_until_reply(Headset& hs, const Headset::Commit& c, int within_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
  while (std::chrono::steady_clock::now() < until) {
    hs.socket().send(hs.commit_datagram(c), hs.host());
    const auto reply = hs.socket().recv(250);
    if (reply && (*reply)[0] == wire::kPairReply) {
      return Headset::code_from_reply(c, hs.keys(), *reply);
    }
  }
  return std::nullopt;
}

// The next done datagram for `id`; repeated replies to repeated commits are skipped.
std::optional<std::vector<uint8_t>> done_for(Headset& hs, uint32_t id) {
  for (int i = 0; i < 20; ++i) {
    auto d = hs.socket().recv(2000);
    if (!d) return std::nullopt;
    if (d->size() == 7 && (*d)[0] == wire::kPairDone && wire::u32(d->data() + 2) == id) return d;
  }
  return std::nullopt;
}

// Commits with a new id each time from 127.0.0.2 and 127.0.0.3, 8 a second from each, never
// reading a reply: what anyone on the network can send with a forged source.
class Forgers {
 public:
  // `count` addresses from 127.0.0.2 on, each committing with a new id every `every`.
  Forgers(const Address& host, int count, std::chrono::milliseconds every)
      : host_(host), every_(every) {
    for (int i = 0; i < count; ++i) {
      from_.push_back(std::make_unique<peer::UdpPeer>("127.0.0." + std::to_string(2 + i)));
    }
  }
  Forgers(const Forgers&) = delete;
  Forgers& operator=(const Forgers&) = delete;
  ~Forgers() { stop(); }

  bool ok() const {
    return std::all_of(from_.begin(), from_.end(), [](const auto& f) { return f->ok(); });
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Stops sending; how many replies the host sent them, which shows their commits arrived.
  std::size_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::size_t replies = 0;
    for (const auto& f : from_) replies += f->drain(20).size();
    return replies;
  }

 private:
  void run() {
    uint32_t id = 0xF0000000;
    for (int round = 0; round < 10000 && !stop_; ++round) {
      for (const auto& from : from_) {
        MessageWriter w;
        w.u8(wire::kPairCommit).u8(wire::kVersion).u32(id++).bytes(std::vector<uint8_t>(32, 0xEE));
        from->send(w.out(), host_);
      }
      std::this_thread::sleep_for(every_);
    }
  }

  Address host_;
  std::chrono::milliseconds every_;
  std::vector<std::unique_ptr<peer::UdpPeer>> from_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Commit, reveal and the user's acceptance; checks the request and the done answer.
void pair(Engine& e, Headset& hs, uint32_t id, const std::string& name) {
  const auto c = hs.commit(id);
  const auto code = commit(hs, c);
  ASSERT_TRUE(code);
  hs.socket().send(hs.reveal_datagram(c, name), hs.host());
  const LinkEvent req = e.next();
  ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_EQ(req.code, *code);
  EXPECT_EQ(wire::u32(req.pairing_id), id);
  link_pair_answer(e.h(), req.pairing_id, 1);
  EXPECT_EQ(hs.socket().recv(2000), done(id, 1));
}

TEST(Pairing, AcceptedHeadsetIsStoredListedAndMayConnect) {
  Engine e;
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(link_pairing_open(e.h()), 1);  // nothing paired yet, just started

  const Keypair keys = Keypair::generate();
  Headset hs = e.headset(keys);
  const auto c = hs.commit(0x0A0B0C0D);
  hs.socket().send(hs.commit_datagram(c), hs.host());
  const auto reply = hs.socket().recv(2000);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 54u);
  EXPECT_EQ(std::vector<uint8_t>(reply->begin(), reply->begin() + 6),
            (std::vector<uint8_t>{7, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
  const auto host_key = e.host_key();
  EXPECT_TRUE(std::equal(host_key.begin(), host_key.end(), reply->begin() + 6));
  const auto code = Headset::code_from_reply(c, keys, *reply);
  ASSERT_TRUE(code);

  hs.socket().send(hs.reveal_datagram(c, "Quest 3"), hs.host());
  LinkEvent req = e.next();
  ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_EQ(req.code, *code);
  EXPECT_LT(req.code, 1000000u);
  EXPECT_STREQ(req.text, "Quest 3");
  EXPECT_EQ(std::vector<uint8_t>(req.pairing_id, req.pairing_id + 4),
            (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_FALSE(hs.socket().recv(200));  // nothing until the user answers

  const std::string before = utc_today();
  link_pair_answer(e.h(), req.pairing_id, 1);
  const std::string after = utc_today();
  EXPECT_EQ(hs.socket().recv(2000), done(c.id, 1));

  // The headset repeats its reveal until it hears the answer: same answer, no new request.
  hs.socket().send(hs.reveal_datagram(c, "Quest 3"), hs.host());
  EXPECT_EQ(hs.socket().recv(2000), done(c.id, 1));
  EXPECT_EQ(e.next(200).kind, 0);

  ASSERT_EQ(link_paired_count(e.h()), 1);
  const auto entry = paired_at(e.h(), 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->key, hs.key_hex());
  EXPECT_EQ(entry->name, "Quest 3");
  EXPECT_TRUE(entry->date == before || entry->date == after) << entry->date;
  EXPECT_EQ(e.paired_file(), hs.key_hex() + "\tQuest 3\t" + entry->date + "\n");
  EXPECT_EQ(link_pairing_open(e.h()), 0);  // accepting closes pairing

  EXPECT_TRUE(e.connect(hs, 77));
}

TEST(Pairing, APairingThatCannotBeStoredIsRefusedAndTheOldListAndItsOddLinesStay) {
  const Keypair other = Keypair::generate();
  // A hand-edited list: a byte-order mark, CRLF, and a line with spaces for tabs.
  const std::string odd = std::string(64, 'b') + "   Edited by hand   2024-01-01";
  const std::string file = "\xEF\xBB\xBF" + paired_line(other, "Other").substr(0, 64) +
                           "\tOther\t2024-05-06\r\n" + odd + "\n";
  Engine e(file);
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(link_paired_count(e.h()), 1);
  EXPECT_EQ(paired_at(e.h(), 0)->name, "Other");
  link_open_pairing(e.h(), 300);

  // The store cannot be written: a folder where its temporary file goes.
  std::filesystem::create_directory(e.folder() / "paired.tmp");
  Headset hs = e.headset(Keypair::generate());
  const auto c = hs.commit(9);
  ASSERT_TRUE(commit(hs, c));
  hs.socket().send(hs.reveal_datagram(c, "Quest"), hs.host());
  LinkEvent req = e.next();
  ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_EQ(link_pair_answer(e.h(), req.pairing_id, 1), -1);
  EXPECT_EQ(hs.socket().recv(2000), done(9, 0));  // the headset hears a refusal
  EXPECT_EQ(link_paired_count(e.h()), 1);
  EXPECT_EQ(e.paired_file(), file);
  EXPECT_EQ(link_pairing_open(e.h()), 1);  // still open: the user may try again

  // Once it can be written again, the next pairing is stored and the odd line kept as it was.
  std::filesystem::remove(e.folder() / "paired.tmp");
  Headset again = e.headset(Keypair::generate());
  const auto c2 = again.commit(10);
  ASSERT_TRUE(commit(again, c2));
  again.socket().send(again.reveal_datagram(c2, "Quest"), again.host());
  req = e.next();
  ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_EQ(link_pair_answer(e.h(), req.pairing_id, 1), 1);
  EXPECT_EQ(again.socket().recv(2000), done(10, 1));
  ASSERT_EQ(link_paired_count(e.h()), 2);
  const std::string stored = e.paired_file();
  EXPECT_EQ(stored.rfind(paired_line(other, "Other", "2024-05-06"), 0), 0u) << stored;
  EXPECT_NE(stored.find(again.key_hex() + "\tQuest\t"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\n" + odd + "\n"), std::string::npos) << stored;
}

TEST(Pairing, HeadsetPairsWhileOtherAddressesForgeCommits) {
  // Forged commits from several addresses; the headset, which reveals one round trip after its
  // commit, still pairs within 3 s. With pairing closed as well: no forged commit is a request
  // waiting for the user, so none holds the closed window shut.
  const struct {
    int addresses;
    int every_ms;
  } cases[] = {{2, 125}, {4, 500}, {10, 500}};
  for (const auto& c : cases) {
    for (const bool window_open : {true, false}) {
      SCOPED_TRACE(std::to_string(c.addresses) + " forging addresses every " +
                   std::to_string(c.every_ms) + " ms, window " + (window_open ? "open" : "closed"));
      const Keypair other = Keypair::generate();
      Engine e(paired_line(other, "Other"));
      ASSERT_TRUE(e.ok());
      if (window_open) link_open_pairing(e.h(), 300);
      Forgers forgers(e.v4(), c.addresses, std::chrono::milliseconds(c.every_ms));
      ASSERT_TRUE(forgers.ok());
      forgers.start();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));

      const auto began = std::chrono::steady_clock::now();
      Headset hs = e.headset(Keypair::generate());
      const auto p = hs.commit(0x5EAD5E7);
      const auto code = commit_until_reply(hs, p, 3000);
      ASSERT_TRUE(code) << "no pairing reply within 3 s";
      hs.socket().send(hs.reveal_datagram(p, "Quest"), hs.host());
      const LinkEvent req = e.next(3000);
      ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
              .count();
      std::printf(
          "pairing under %d forging addresses every %d ms (window %s): request after %.0f ms\n",
          c.addresses, c.every_ms, window_open ? "open" : "closed", ms);
      EXPECT_LT(ms, 3000);
      EXPECT_EQ(req.code, *code);
      link_pair_answer(e.h(), req.pairing_id, 1);
      EXPECT_EQ(done_for(hs, p.id), done(p.id, 1));
      EXPECT_EQ(link_paired_count(e.h()), 2);
      EXPECT_GT(forgers.stop(), 0u);
    }
  }
}

TEST(Pairing, RefusalAnswersZeroThenClosedWhileWindowIsShut) {
  const Keypair other = Keypair::generate();
  Engine e(paired_line(other, "Other"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(link_pairing_open(e.h()), 0);  // something is paired: closed at start
  link_open_pairing(e.h(), 300);
  EXPECT_EQ(link_pairing_open(e.h()), 1);

  Headset hs = e.headset(Keypair::generate());
  const auto c = hs.commit(5);
  ASSERT_TRUE(commit(hs, c));
  hs.socket().send(hs.reveal_datagram(c, "Quest"), hs.host());
  const LinkEvent req = e.next();
  ASSERT_EQ(req.kind, LINK_EVENT_PAIRING_REQUEST);
  link_pair_answer(e.h(), req.pairing_id, 0);
  EXPECT_EQ(hs.socket().recv(2000), done(5, 0));
  // A late change of mind does not store a refused headset.
  link_pair_answer(e.h(), req.pairing_id, 1);
  EXPECT_FALSE(hs.socket().recv(200));
  EXPECT_EQ(link_paired_count(e.h()), 1);

  link_open_pairing(e.h(), 0);
  EXPECT_EQ(link_pairing_open(e.h()), 0);
  // The refused address asking again within 10 s hears "closed" at once.
  const auto again = hs.commit(6);
  hs.socket().send(hs.commit_datagram(again), hs.host());
  EXPECT_EQ(hs.socket().recv(2000), done(6, 2));
  EXPECT_EQ(e.next(200).kind, 0);
}

TEST(Pairing, SecondRevealWaitsUntilTheFirstIsAnswered) {
  Engine e;
  ASSERT_TRUE(e.ok());
  Headset a = e.headset(Keypair::generate());
  Headset b = e.headset(Keypair::generate(), "::1");
  const auto ca = a.commit(1), cb = b.commit(2);
  ASSERT_TRUE(commit(a, ca));
  const auto code_b = commit(b, cb);
  ASSERT_TRUE(code_b);

  a.socket().send(a.reveal_datagram(ca, "A"), a.host());
  const LinkEvent first = e.next();
  ASSERT_EQ(first.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_STREQ(first.text, "A");

  // One code on screen at a time: b's reveal is ignored, without answer.
  b.socket().send(b.reveal_datagram(cb, "B"), b.host());
  EXPECT_EQ(e.next(300).kind, 0);
  EXPECT_FALSE(b.socket().recv(100));

  link_pair_answer(e.h(), first.pairing_id, 1);
  EXPECT_EQ(a.socket().recv(2000), done(1, 1));

  // Once a is answered, b's repeated reveal is taken.
  b.socket().send(b.reveal_datagram(cb, "B"), b.host());
  const LinkEvent second = e.next();
  ASSERT_EQ(second.kind, LINK_EVENT_PAIRING_REQUEST);
  EXPECT_STREQ(second.text, "B");
  EXPECT_EQ(second.code, *code_b);
  link_pair_answer(e.h(), second.pairing_id, 1);
  EXPECT_EQ(b.socket().recv(2000), done(2, 1));
  EXPECT_EQ(link_paired_count(e.h()), 2);
}

TEST(Pairing, PairingAStoredKeyAgainReplacesItsRecord) {
  const Keypair keys = Keypair::generate(), other = Keypair::generate();
  Engine e(paired_line(keys, "Old", "2020-01-01") + paired_line(other, "Other", "2021-02-03"));
  ASSERT_TRUE(e.ok());
  link_open_pairing(e.h(), 300);
  Headset hs = e.headset(keys);
  pair(e, hs, 9, "New");

  ASSERT_EQ(link_paired_count(e.h()), 2);
  const auto first = paired_at(e.h(), 0), second = paired_at(e.h(), 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->key, to_hex(other.public_key));
  EXPECT_EQ(second->key, hs.key_hex());
  EXPECT_EQ(second->name, "New");
  EXPECT_NE(second->date, "2020-01-01");
  EXPECT_EQ(e.paired_file(),
            paired_line(other, "Other", "2021-02-03") + paired_line(keys, "New", second->date));
}

TEST(Pairing, PairedGetCutsNamesAtCharacterBoundaries) {
  // 200 bytes by hand in the file: "ab" and 66 three-byte characters.
  std::string long_name = "ab";
  for (int i = 0; i < 66; ++i) long_name += "\xE2\x82\xAC";
  ASSERT_EQ(long_name.size(), 200u);
  const Keypair by_hand = Keypair::generate();
  Engine e(paired_line(by_hand, long_name));
  ASSERT_TRUE(e.ok());

  // 40 four-byte characters through pairing: cleaned to 32 (128 bytes), returned as 31.
  std::string emoji;
  for (int i = 0; i < 40; ++i) emoji += "\xF0\x9F\x98\x80";
  link_open_pairing(e.h(), 300);
  Headset hs = e.headset(Keypair::generate());
  pair(e, hs, 3, emoji);

  ASSERT_EQ(link_paired_count(e.h()), 2);
  const auto cut = paired_at(e.h(), 0), cleaned = paired_at(e.h(), 1);
  ASSERT_TRUE(cut && cleaned);
  EXPECT_EQ(cut->name, long_name.substr(0, 2 + 41 * 3));
  EXPECT_EQ(cut->date, "2024-05-06");
  EXPECT_EQ(cleaned->name, emoji.substr(0, 31 * 4));
  EXPECT_EQ(cleaned->key.size(), 64u);

  // A miss writes nothing; a null buffer is skipped.
  char key[65], name[128], date[16];
  std::memset(key, 0x5A, sizeof key);
  std::memset(name, 0x5A, sizeof name);
  std::memset(date, 0x5A, sizeof date);
  for (const int32_t index : {2, -1, 1000}) {
    EXPECT_EQ(link_paired_get(e.h(), index, key, name, date), 0) << index;
  }
  for (const char* buffer : {key, name, date}) {
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[15], 0x5A);
  }
  EXPECT_EQ(link_paired_get(e.h(), 1, key, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(key), hs.key_hex());
}

TEST(Pairing, ForgettingTheConnectedHeadsetEndsItsSessionAndHandshakes) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  ASSERT_TRUE(e.connect(hs, 1));
  // The same headset, mid-way through a second handshake.
  Headset late = e.headset(keys);
  late.socket().send(late.hello(2, e.host_key(), "fps=60"), late.host());
  const auto reply = late.socket().recv(2000);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(late.finish(*reply));

  link_forget(e.h(), hs.key_hex().c_str());
  EXPECT_EQ(count_byes(hs), 3);
  const LinkEvent gone = e.next();
  EXPECT_EQ(gone.kind, LINK_EVENT_DISCONNECTED);
  EXPECT_STREQ(gone.text, "stopped on the PC");
  EXPECT_EQ(link_paired_count(e.h()), 0);
  EXPECT_EQ(e.paired_file(), "");

  // The handshake in progress was dropped, and a new one is refused.
  late.send(ping(1));
  EXPECT_FALSE(late.recv(300));
  EXPECT_FALSE(hs.connect(3, e.host_key(), "fps=60", nullptr, 300));
  EXPECT_EQ(e.next(200).kind, 0);
}

}  // namespace
}  // namespace raze::e2e
