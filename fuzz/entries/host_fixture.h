#pragma once
// One running engine per process, shared by the datagram and session targets: bound to an
// ephemeral port with fixed keys (so checked-in seeds can hold real handshakes), a temporary
// support folder, and one paired headset played by a peer::Headset on 127.0.0.1.
// The friend targets get a second engine of the same kind with friend sharing on, a ticket
// granted by that headset, and a friend played by a peer::Friend.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "clock/clock.h"
#include "crypto/keypair.h"
#include "friends/ticket.h"
#include "host/host.h"
#include "lib/address.h"
#include "peer/friend.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"

namespace raze::fuzz {

// Fixed identities; the seed generator uses the same ones.
Keypair host_keys();
Keypair headset_keys();
Keypair friend_keys();
Keypair stranger_keys();  // a friend whose key no ticket names
// The hello record the fuzz headset sends.
inline constexpr const char* kHelloRecord = "kbps=20000;fps=72;fec=15;extra=1;audio=1";
// The friend's hello record and the ticket the fuzz headset grants it.
inline constexpr const char* kFriendRecord = "fps=60;kbps=8000;fec=10;audio=1";
inline constexpr TicketId kFriendTicket = {0xF0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr uint32_t kFriendTicketSeconds = 3600;

// Set by the replay test: session targets open a new session for every input instead of
// keeping one from input to input.
bool fresh_each_input();

struct HostFixture {
  std::filesystem::path folder;
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  std::unique_ptr<peer::UdpPeer> local_peer;  // loopback source; the engine may answer it
  Address local;
  Address outside;  // 0.0.0.1: not local, and nothing sent there can arrive anywhere
  std::unique_ptr<peer::Headset> headset;
  Address headset_addr;
  std::vector<uint8_t> scratch;
  uint32_t next_session_id = 0x1000;

  // Engine time for the next datagram: 100 ms after the last one and never behind the real
  // clock, so the token buckets refill between inputs and the receive thread (which uses the
  // real clock) never sees a fuzz session as silent. It falls back to the real clock once it
  // leads by kMaxLead, so tickets given on the real clock are not seen as run out.
  Micros tick();
  static constexpr Micros kMaxLead = 600 * kSeconds;
  // Empties the event queue, which nothing else drains here.
  void drain_events();
  // Drops whatever the engine sent to the headset so far.
  void drain_headset();
  // Hello, reply and a confirming ping through handle_datagram: a new current session.
  bool open_session();

 private:
  Micros now_ = 0;
};

// Nothing if binding or the paired file failed.
HostFixture* host_fixture();

struct FriendFixture {
  std::unique_ptr<HostFixture> base;  // its own engine, friend sharing on
  std::unique_ptr<peer::Friend> guest;
  std::unique_ptr<peer::Friend> stranger;
  Address guest_addr;
  uint32_t next_hello_id = 0x2000;

  // A current headset session that has (again) granted kFriendTicket to friend_keys(): a
  // ticket given again keeps a watching friend watching.
  bool grant();
  // The friend's hello for `record` through handle_datagram, its reply read and a confirming
  // ping sent: the friend watches.
  bool join(const std::string& record = kFriendRecord);
  // Drops what the engine sent to the headset and the friends, and the events.
  void drain();
};

// Nothing if the engine or its sockets could not be set up.
FriendFixture* friend_fixture();

}  // namespace raze::fuzz
