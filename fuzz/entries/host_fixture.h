#pragma once
// One running engine per process, shared by the datagram and session targets: bound to an
// ephemeral port with fixed keys (so checked-in seeds can hold real handshakes), a temporary
// support folder, and one paired headset played by a test::Headset on 127.0.0.1.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "clock/clock.h"
#include "crypto/keypair.h"
#include "host/host.h"
#include "lib/address.h"
#include "testsupport/headset.h"
#include "testsupport/udp_peer.h"

namespace raze::fuzz {

// Fixed identities; the seed generator uses the same ones.
Keypair host_keys();
Keypair headset_keys();
// The hello record the fuzz headset sends.
inline constexpr const char* kHelloRecord = "kbps=20000;fps=72;fec=15;extra=1;audio=1";

struct HostFixture {
  std::filesystem::path folder;
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  std::unique_ptr<test::UdpPeer> local_peer;  // loopback source; the engine may answer it
  Address local;
  Address outside;  // 0.0.0.1: not local, and nothing sent there can arrive anywhere
  std::unique_ptr<test::Headset> headset;
  Address headset_addr;
  std::vector<uint8_t> scratch;
  uint32_t next_session_id = 0x1000;

  // Engine time for the next datagram: 100 ms after the last one and never behind the real
  // clock, so the token buckets refill between inputs and the receive thread (which uses the
  // real clock) never sees a fuzz session as silent.
  Micros tick();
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

}  // namespace raze::fuzz
