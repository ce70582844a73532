#pragma once
// One function per fuzz target. The libFuzzer binaries and the regression replay test call the
// same functions, so an input that once crashed is replayed exactly as the fuzzer ran it.
//
// Each returns false only when the harness itself could not set up (for example the loopback
// handshake that opens a session failed); a broken invariant of the code under test ends the
// process with a message, which is what libFuzzer records as a finding.

#include <cstdint>
#include <span>
#include <string_view>

namespace raze::fuzz {

using Input = std::span<const uint8_t>;

// Host::handle_datagram with a raw datagram, from a non-local address and then from loopback.
bool datagram(Input in);
// Plaintexts sealed under a confirmed headset session, fed through handle_datagram. The
// session is kept from input to input (a handshake costs more than most inputs) and opened again
// once one ends it; fresh_sessions(true) opens one per input, for exact replay.
// Input: records of [flags u8][length u16 LE][plaintext]; flags bit 0 = from a non-local
// address, bit 1 = deliver the sealed datagram twice, bit 2 = corrupt its tag.
bool session(Input in);
void fresh_sessions(bool on);
// InputEvent::read over one input-message payload.
bool input_event(Input in);
// kv, kv_num, count_list, to_hex and from_hex. Input: record, optionally NUL and a name.
bool records(Input in);
// PairingTable commit, reveal and answer sequences (see pairing.cpp for the byte layout).
bool pairing(Input in);
// read_paired of the bytes as paired.txt, and the write/read cycle.
bool paired_store(Input in);
// parse_key_file of the bytes as host.key.
bool key_file(Input in);
// VideoShard::read of one plaintext.
bool video_shard(Input in);
// stun::parse of one datagram.
bool stun_message(Input in);
// parse_cands of candidate text, and its text form read back.
bool cands(Input in);
// parse_friend_msg of a friend-control body (after the 0xA0 type byte).
bool guest_msg(Input in);
// Friend hellos naming a ticket granted by a confirmed headset session, through
// handle_datagram. Input: records of [flags u8][length u16 LE][bytes]; flags bit 0 = the bytes
// are the hello record and the friend builds the hello (else they follow the ticket id as the
// Noise message), bit 1 = deliver twice, bit 2 = confirm a built hello with a ping, bit 3 = from
// a non-local address, bit 4 = a ticket id nobody granted, bit 5 = built by a friend whose key
// the ticket does not name.
bool friend_hello(Input in);
// Plaintexts sealed under a watching friend's session, through handle_datagram. Same records
// and flags as `session`; the friend is kept from input to input like the headset session.
bool friend_session(Input in);
// stun::parse_servers of a LINK_STUN_SERVERS value, and its text form read back.
bool stun_servers(Input in);

struct Entry {
  std::string_view name;
  bool (*run)(Input);
};

// Every target, named as its folder under fuzz/.
std::span<const Entry> entries();

// Prints `what` and aborts: a broken invariant is a finding.
[[noreturn]] void fail(std::string_view what);

}  // namespace raze::fuzz
