// Writes fuzz/<target>/seeds/ from messages built the way the headset and the engine build
// them. The seeds are checked in; run this again only when a message layout changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/keypair.h"
#include "fec/cut.h"
#include "fec/video_shard.h"
#include "friends/msg.h"
#include "host_fixture.h"
#include "lib/records.h"
#include "proto/wire.h"
#include "stun/servers.h"
#include "peer/friend.h"
#include "peer/headset.h"

namespace fs = std::filesystem;
using raze::MessageWriter;
namespace wire = raze::wire;

namespace {

fs::path g_root;

void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = g_root / target / "seeds";
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void put_text(const std::string& target, const std::string& name, const std::string& text) {
  put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> bytes_of(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (const int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// One record of the session target's input: flags, length, plaintext.
void append_record(std::vector<uint8_t>& out, uint8_t flags, const std::vector<uint8_t>& m) {
  out.push_back(flags);
  out.push_back(static_cast<uint8_t>(m.size()));
  out.push_back(static_cast<uint8_t>(m.size() >> 8));
  out.insert(out.end(), m.begin(), m.end());
}

std::vector<uint8_t> input_events() {
  MessageWriter w;
  w.u8(1).u16(0x0041).u16(0).u8(1);                 // key A down
  w.u8(2).u8(1).u16(640).u16(360);                  // absolute pointer
  w.u8(3).u16(static_cast<uint16_t>(-5)).u16(7);    // relative pointer
  w.u8(4).u8(0).u8(1);                              // button down
  w.u8(5).u16(static_cast<uint16_t>(-120)).u16(0);  // wheel
  w.u8(6).u8(3).u32(1);                             // option
  w.u8(7).u32(0x1F600);                             // text
  return w.take();
}

std::vector<uint8_t> input_message(uint32_t seq, const std::vector<uint8_t>& events) {
  MessageWriter w;
  w.u8(wire::kInput).u32(seq).bytes(events);
  return w.take();
}

void datagram_seeds() {
  const auto host = raze::fuzz::host_keys();
  const auto to_host = *raze::Address::parse("127.0.0.1", 9);
  MessageWriter id;
  id.u8(wire::kIdentityRequest).u8(1).u32(0xA1B2C3D4);
  put("datagram", "identity", id.take());
  MessageWriter idv2;
  idv2.u8(wire::kIdentityRequest).u8(2).u32(0x01020304);
  put("datagram", "identity-v2", idv2.take());

  raze::peer::Headset paired(raze::fuzz::headset_keys(), to_host);
  put("datagram", "hello-paired", paired.hello(7, host.public_key, raze::fuzz::kHelloRecord));
  raze::peer::Headset stranger(raze::Keypair::generate(), to_host);
  put("datagram", "hello-unpaired", stranger.hello(8, host.public_key, "kbps=1000"));
  auto c = stranger.commit(0x11223344);
  put("datagram", "pair-commit", stranger.commit_datagram(c));
  put("datagram", "pair-reveal", stranger.reveal_datagram(c, "Quest 3"));

  MessageWriter session;
  session.u8(wire::kSession).u32(7).u64(0).bytes(std::vector<uint8_t>(17, 0xEE));
  put("datagram", "session", session.take());
  MessageWriter stun;
  stun.u8(0).u8(1).u8(0).u8(0).bytes(
      std::vector<uint8_t>(wire::kStunCookie, wire::kStunCookie + 4));
  stun.bytes(std::vector<uint8_t>(12, 0x33));
  put("datagram", "stun", stun.take());
  MessageWriter fh;
  fh.u8(wire::kFriendHello).u8(1).u32(9).u64(0x55).bytes(std::vector<uint8_t>(96, 0x42));
  put("datagram", "friend-hello", fh.take());
}

void session_seeds() {
  std::vector<uint8_t> in;
  append_record(in, 0, bytes_of({wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8}));
  put("session", "ping", in);

  in.clear();
  append_record(in, 0, input_message(0, input_events()));
  append_record(in, 0, input_message(2, bytes_of({4, 1, 0})));
  append_record(in, 0, input_message(1, bytes_of({1, 0x20, 0, 0, 0, 1, 1, 0x20})));  // cut short
  append_record(in, 2, input_message(0, bytes_of({9, 1, 2, 3})));                    // repeat
  put("session", "input-order", in);

  in.clear();
  append_record(in, 0, bytes_of({wire::kShapeResend, 1, 0, 0, 0}));
  MessageWriter stats;
  stats.u8(wire::kStatistics).u8(1).u32(2);
  for (int i = 0; i < 5; ++i) stats.u64(static_cast<uint64_t>(i) * 1000);
  stats.u32(3);
  append_record(in, 0, stats.take());
  append_record(in, 0, bytes_of({wire::kKeyFrameRequest, 0}));
  append_record(in, 1, bytes_of({wire::kKeyFrameRequest, 1, 1}));
  MessageWriter report;
  report.u8(wire::kFrameReport).u8(0).u32(42).u64(123456);
  auto r14 = report.out();
  append_record(in, 0, r14);
  auto r15 = r14;
  r15.push_back(1);
  append_record(in, 0, r15);
  MessageWriter r23;
  r23.bytes(r14).u64(654321).u8(1);
  append_record(in, 4, r23.take());
  append_record(in, 0, bytes_of({0xA0, 1, 2, 3}));
  append_record(in, 0, bytes_of({0x99}));
  append_record(in, 0, {});
  append_record(in, 0, bytes_of({wire::kBye}));
  append_record(in, 0, bytes_of({wire::kPing, 8, 7, 6, 5, 4, 3, 2, 1}));
  put("session", "every-message", in);
}

void input_event_seeds() {
  put("input_event", "all-kinds", input_events());
  put("input_event", "truncated-key", bytes_of({4, 1, 1, 1, 0x41, 0, 0}));
  put("input_event", "unknown-in-middle", bytes_of({4, 1, 1, 9, 4, 2, 1}));
}

void records_seeds() {
  put_text("records", "hello", raze::fuzz::kHelloRecord);
  put_text("records", "first-wins", std::string("kbps=8000;kbps=9000\0kbps", 24));
  put_text("records", "spaces", " fps = 90 ;fec=x");
  put_text("records", "inner-equals", std::string("a=b=c\0a", 7));
  put_text("records", "signs", "fps=+30;sidefps=-5;abr=3 0;fec=");
  put_text("records", "overflow", "kbps=99999999999999999999");
  put_text("records", "empty-name", std::string("=7\0", 3));
  put_text("records", "extra", "extra=1, 2,x,-3,+4");
  put_text("records", "host-info", "w=0;h=0;screens=0;guests=1;gcap=4;gw=1280;gh=720");
}

std::vector<uint8_t> le32(uint32_t v) {
  return bytes_of({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                   static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}

void pairing_seeds() {
  // Ops: 2 built commit, 3 built reveal, 4 answer, 5 time.
  std::vector<uint8_t> s;
  auto add = [&s](std::initializer_list<std::vector<uint8_t>> parts) {
    for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
  };
  const auto id = le32(0x0A0B0C0D);
  add({{2, 0x80}, id, {1, 7}});
  add({{3, 0x00}, id, {1, 7, 5}, {'Q', 'u', 'e', 's', 't'}});
  add({{4}, id, {1}});
  add({{3, 0x00}, id, {1, 7, 0}});
  add({{5, 200}});
  put("pairing", "accept", s);

  s.clear();
  add({{2, 0x00}, id, {2, 9}});
  add({{3, 0x00}, id, {2, 8, 0}});  // wrong nonce: ignored
  add({{3, 0x00}, id, {2, 9, 0}});
  add({{4}, id, {0}});
  add({{2, 0x01}, le32(5), {3, 3}});  // same IP within 10 s: closed
  add({{5, 11}});
  add({{2, 0x01}, le32(5), {3, 3}});
  put("pairing", "refuse", s);

  s.clear();
  for (uint32_t i = 0; i < 6; ++i)
    add({{2, static_cast<uint8_t>(0x80 | i)}, le32(i), {static_cast<uint8_t>(i), 1}});
  add({{5, 16}});
  add({{2, 0x80}, le32(99), {0, 1}});
  put("pairing", "crowd", s);

  raze::peer::Headset h(raze::fuzz::headset_keys(), *raze::Address::parse("127.0.0.1", 9));
  auto c = h.commit(0x01020304);
  const auto commit = h.commit_datagram(c);
  const auto reveal = h.reveal_datagram(c, "Quest");
  s.clear();
  add({{0, 0x80, static_cast<uint8_t>(commit.size())}, commit});
  add({{1, 0x00, static_cast<uint8_t>(reveal.size())}, reveal});
  put("pairing", "raw", s);
}

void paired_store_seeds() {
  const std::string key = raze::to_hex(raze::fuzz::headset_keys().public_key);
  std::string upper = key;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  put_text("paired_store", "two",
           key + "\tQuest 3\t2024-01-01\n" + upper + "\tSecond\t2024-02-02\r\n");
  put_text("paired_store", "only-key", key + "\n");
  put_text("paired_store", "bad-lines",
           key.substr(1) + "\tshort\n" + "x" + key.substr(1) + "\tbad\n");
  put_text("paired_store", "extra-columns", "  " + key + "  \t  name \t date \textra\n\n");
}

void key_file_seeds() {
  const auto keys = raze::fuzz::host_keys();
  const std::string text = raze::format_key_file(keys);
  put_text("key_file", "valid", text);
  std::string crlf = text;
  crlf.insert(64, "\r");
  put_text("key_file", "crlf", crlf + "third line\n");
  put_text("key_file", "one-line", text.substr(0, 65));
  put_text("key_file", "odd", text.substr(0, 63) + "\n" + text.substr(65));
}

void video_shard_seeds() {
  std::vector<uint8_t> frame(3000);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const auto blocks = raze::fec::encode(frame, 15);
  raze::VideoShard s;
  s.stream = 1;
  s.flags = 1;
  s.frame = 77;
  s.block_index = 0;
  s.block_count = static_cast<uint8_t>(blocks.size());
  s.data = static_cast<uint8_t>(blocks[0].data);
  s.parity = static_cast<uint8_t>(blocks[0].parity);
  s.block_length = static_cast<uint32_t>(blocks[0].length);
  s.frame_length = 3000;
  s.capture_us = 1000;
  s.submit_us = 2000;
  s.ready_us = 3000;
  std::vector<uint8_t> out;
  s.shard_index = 0;
  s.write(std::span(blocks[0].shards[0]).first(64), out);
  put("video_shard", "data", out);
  out.clear();
  s.shard_index = static_cast<uint8_t>(s.data);
  s.write(std::span(blocks[0].shards.back()).first(64), out);
  put("video_shard", "parity", out);
  out.clear();
  s.write({}, out);
  put("video_shard", "header-only", out);
}

// A Binding success response carrying one address attribute.
std::vector<uint8_t> stun_answer(uint16_t attr, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> d = {0x01, 0x01, 0,    static_cast<uint8_t>(4 + value.size()),
                            0x21, 0x12, 0xA4, 0x42};
  for (int i = 0; i < 12; ++i) d.push_back(static_cast<uint8_t>(0xC0 + i));
  d.push_back(static_cast<uint8_t>(attr >> 8));
  d.push_back(static_cast<uint8_t>(attr));
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(value.size()));
  d.insert(d.end(), value.begin(), value.end());
  return d;
}

void friend_seeds() {
  const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
  // 203.0.113.7:45998, XOR-mapped and plain.
  std::vector<uint8_t> x4 = {0, 1, static_cast<uint8_t>(0xB3 ^ 0x21),
                             static_cast<uint8_t>(0xAE ^ 0x12)};
  const uint8_t ip4[4] = {203, 0, 113, 7};
  for (int i = 0; i < 4; ++i) x4.push_back(static_cast<uint8_t>(ip4[i] ^ cookie[i]));
  put("stun_message", "xor-v4", stun_answer(0x0020, x4));
  put("stun_message", "mapped-v4",
      stun_answer(0x0001, bytes_of({0, 1, 0xB3, 0xAE, 203, 0, 113, 7})));
  std::vector<uint8_t> x6 = {0, 2, static_cast<uint8_t>(0xB3 ^ 0x21),
                             static_cast<uint8_t>(0xAE ^ 0x12)};
  const uint8_t ip6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    const uint8_t mask = i < 4 ? cookie[i] : static_cast<uint8_t>(0xC0 + i - 4);
    x6.push_back(static_cast<uint8_t>(ip6[i] ^ mask));
  }
  put("stun_message", "xor-v6", stun_answer(0x0020, x6));
  auto err = stun_answer(0x0009, bytes_of({0, 0, 4, 20}));
  err[1] = 0x11;
  put("stun_message", "error", err);

  put_text("cands", "mixed", "h:192.168.1.20:45998,s:[2001:db8::1]:45998,r:203.0.113.9:3478");
  put_text("cands", "bad-pieces",
           "h:0.0.0.0:1,x:1.2.3.4:5,h:10.0.0.1:0,h:[::ffff:10.0.0.2]:7,h:10.0.0.2:7,,h:ff02::1:9");
  put_text("cands", "many",
           "h:10.0.0.1:1,h:10.0.0.2:1,h:10.0.0.3:1,h:10.0.0.4:1,h:10.0.0.5:1,h:10.0.0.6:1,h:10.0.0."
           "7:1,h:10.0.0.8:1,h:10.0.0.9:1,h:10.0.0.10:1,h:10.0.0.11:1,h:10.0.0.12:1,h:10.0.0.13:1");

  raze::TicketId id{};
  id.fill(7);
  raze::FriendKey key{};
  key.fill(9);
  auto body = [](std::vector<uint8_t> m) { return std::vector<uint8_t>(m.begin() + 1, m.end()); };
  put("guest_msg", "ticket",
      body(raze::ticket_message(id, key, 3600, 8000, "h:192.168.1.20:45998,s:203.0.113.7:45998",
                                "Alex")));
  put("guest_msg", "ticket-long",
      body(raze::ticket_message(id, key, 99999, 0, "", std::string(40, 'n') + "\x01\u200b")));
  put("guest_msg", "revoke", body(raze::revoke_message(id)));
  put("guest_msg", "end", body(raze::end_message()));
}

void friend_hello_seeds() {
  const auto to_host = *raze::Address::parse("127.0.0.1", 9);
  const auto host = raze::fuzz::host_keys().public_key;
  const std::string record = raze::fuzz::kFriendRecord;
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  // Flags as in entries.h: 1 built, 2 twice, 4 confirm, 8 outside, 16 other ticket, 32 stranger.
  std::vector<uint8_t> in;
  append_record(in, 1 | 4, text(record));
  put("friend_hello", "confirm", in);

  // A real hello's Noise message after the header the harness writes.
  raze::peer::Friend guest(raze::fuzz::friend_keys(), to_host);
  const auto hello = guest.hello(1, raze::fuzz::kFriendTicket, host, record);
  const std::vector<uint8_t> noise(hello.begin() + 14, hello.end());
  in.clear();
  append_record(in, 0, noise);
  append_record(in, 2, noise);
  put("friend_hello", "raw", in);

  in.clear();
  append_record(in, 1 | 32, text(record));
  append_record(in, 1 | 16, text(record));
  append_record(in, 1 | 8, text(record));
  append_record(in, 0, std::vector<uint8_t>(noise.begin(), noise.begin() + 40));
  put("friend_hello", "refused", in);

  in.clear();
  append_record(in, 1 | 2, text("fps=0;kbps=99999999;fec=200;audio=7"));
  append_record(in, 1 | 4, text(std::string("fps=\xff\xfe;kbps=-1;;=;fps=90\0x", 26)));
  put("friend_hello", "odd-records", in);
}

void friend_session_seeds() {
  std::vector<uint8_t> in;
  append_record(in, 0, bytes_of({wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8}));
  put("friend_session", "ping", in);

  in.clear();
  append_record(in, 0, bytes_of({wire::kShapeResend, 1, 0, 0, 0}));
  append_record(in, 0, bytes_of({wire::kKeyFrameRequest, 0}));
  append_record(in, 0, bytes_of({wire::kKeyFrameRequest, 0, 1}));
  MessageWriter report;
  report.u8(wire::kFrameReport).u8(0).u32(42).u64(123456);
  auto r14 = report.out();
  append_record(in, 0, r14);
  MessageWriter r22;
  r22.bytes(r14).u64(654321);
  append_record(in, 2, r22.take());
  append_record(in, 4, r14);
  append_record(in, 0, bytes_of({0x99}));
  append_record(in, 0, {});
  append_record(in, 0, bytes_of({wire::kBye}));
  append_record(in, 0, bytes_of({wire::kPing, 8, 7, 6, 5, 4, 3, 2, 1}));
  put("friend_session", "every-message", in);

  // The friend moves to another address and back; a ping does not move it.
  in.clear();
  append_record(in, 1, bytes_of({wire::kPing, 1, 1, 1, 1, 1, 1, 1, 1}));
  append_record(in, 1, r14);
  append_record(in, 0, r14);
  put("friend_session", "path", in);
}

void stun_servers_seeds() {
  put_text("stun_servers", "defaults", std::string(raze::stun::kDefaultServers));
  put_text("stun_servers", "mixed",
           " 127.0.0.1:3478 ,[::1]:19302,\tstun.example.org:3478\t,bad,[fe80::1]:0");
  put_text("stun_servers", "bad-pieces",
           "a:b:1,[x:2,y]:3,:4,h:65536,h:+5,h: 6,[]:7,[[::1]]:8,h:9x,,,");
  put_text("stun_servers", "many", "a:1,b:2,c:3,d:4,e:5,f:6");
  put_text("stun_servers", "empty", "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seedgen <fuzz folder>\n");
    return 2;
  }
  g_root = argv[1];
  datagram_seeds();
  session_seeds();
  input_event_seeds();
  records_seeds();
  pairing_seeds();
  paired_store_seeds();
  key_file_seeds();
  video_shard_seeds();
  friend_seeds();
  friend_hello_seeds();
  friend_session_seeds();
  stun_servers_seeds();
  return 0;
}
