// Friend hellos and friend sessions behind a ticket the headset really granted: hellos get past
// the ticket lookup into the cap, the bucket, the Noise read, the friend's host-info and the
// proving map; sealed plaintexts get through the friend's transport into its messages.

#include <algorithm>
#include <string>

#include "entries.h"
#include "host_fixture.h"

namespace raze::fuzz {
namespace {

// Each answered hello costs a Noise handshake on both sides; a few per input keep the target
// fast enough to explore.
constexpr std::size_t kMaxHellos = 4;
constexpr std::size_t kMaxMessages = 64;
constexpr std::size_t kMaxPlaintext = wire::kMaxDatagram - wire::kSessionHeader - wire::kTagSize;

// friend_hello record flags.
constexpr uint8_t kBuilt = 1;         // the bytes are a hello record; the friend builds the hello
constexpr uint8_t kTwice = 2;         // deliver the hello twice
constexpr uint8_t kConfirm = 4;       // built: read the reply and confirm with a ping
constexpr uint8_t kOutside = 8;       // from 0.0.0.1
constexpr uint8_t kOtherTicket = 16;  // a ticket id nobody granted
constexpr uint8_t kStranger = 32;     // built by a friend whose key the ticket does not name

struct Record {
  uint8_t flags = 0;
  Input bytes;
};

// [flags u8][length u16 LE][bytes], the length cut to what is left and to `most`.
bool next_record(Input in, std::size_t& pos, std::size_t most, Record& r) {
  if (pos >= in.size()) return false;
  r.flags = in[pos++];
  std::size_t len = 0;
  if (pos + 2 <= in.size()) {
    len = wire::u16(in.data() + pos);
    pos += 2;
  }
  len = std::min({len, in.size() - pos, most});
  r.bytes = in.subspan(pos, len);
  pos += len;
  return true;
}

// The id of the friend session the harness holds keys for; 0 when none.
uint32_t g_joined = 0;

}  // namespace

bool friend_hello(Input in) {
  FriendFixture* f = friend_fixture();
  if (f == nullptr || !f->grant()) return false;
  HostFixture& b = *f->base;
  std::size_t pos = 0;
  Record r;
  for (std::size_t n = 0; n < kMaxHellos && next_record(in, pos, wire::kMaxDatagram, r); ++n) {
    TicketId ticket = kFriendTicket;
    if (r.flags & kOtherTicket) ticket.back() ^= 0xFF;
    peer::Friend& who = (r.flags & kStranger) ? *f->stranger : *f->guest;
    const uint32_t id = f->next_hello_id++;
    std::vector<uint8_t> d;
    if (r.flags & kBuilt) {
      const std::string record(r.bytes.begin(), r.bytes.end());
      d = who.hello(id, ticket, host_keys().public_key, record);
    } else {
      MessageWriter w;
      w.u8(wire::kFriendHello).u8(wire::kVersion).u32(id).bytes(ticket).bytes(r.bytes);
      d = w.take();
    }
    if (d.size() > wire::kMaxDatagram) continue;  // never arrives whole
    const Address& from = (r.flags & kOutside) ? b.outside : who.local();
    b.host->handle_datagram(d, from, b.tick(), b.scratch);
    if (r.flags & kTwice) b.host->handle_datagram(d, from, b.tick(), b.scratch);

    // Only a hello that names the ticket with its key, and whose record fits, is answered, so
    // only then is a reply waited for.
    const bool answered = (r.flags & (kBuilt | kOutside | kOtherTicket | kStranger)) == kBuilt &&
                          r.bytes.size() <= kHandshakePayload;
    if ((r.flags & kConfirm) && answered) {
      bool finished = false;
      for (int i = 0; i < 64 && !finished; ++i) {
        const auto reply = who.socket().recv(2000);
        if (!reply) break;
        finished = who.finish(*reply);
      }
      if (!finished) continue;
      const uint8_t ping[9] = {wire::kPing, 9, 8, 7, 6, 5, 4, 3, 2};
      b.host->handle_datagram(who.seal(ping), from, b.tick(), b.scratch);
      g_joined = id;
    }
  }
  f->drain();
  return true;
}

bool friend_session(Input in) {
  FriendFixture* f = friend_fixture();
  if (f == nullptr) return false;
  HostFixture& b = *f->base;
  // Joined again after a bye, a time-out or the sharer leaving ended the friend.
  if (fresh_each_input() || g_joined == 0 || b.host->friends().count() == 0) {
    const uint32_t id = f->next_hello_id;
    if (!f->grant() || !f->join()) return false;
    g_joined = id;
  } else {
    f->drain();
  }
  std::size_t pos = 0;
  Record r;
  for (std::size_t n = 0; n < kMaxMessages && next_record(in, pos, kMaxPlaintext, r); ++n) {
    std::vector<uint8_t> sealed = f->guest->seal(r.bytes);
    if (r.flags & 4) sealed.back() ^= 0x80;
    const Address& from = (r.flags & 1) ? b.outside : f->guest_addr;
    b.host->handle_datagram(sealed, from, b.tick(), b.scratch);
    if (r.flags & 2) b.host->handle_datagram(sealed, from, b.tick(), b.scratch);
  }
  f->drain();
  return true;
}

}  // namespace raze::fuzz
