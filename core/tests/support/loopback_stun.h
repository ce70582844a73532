#pragma once
// A STUN server on loopback for tests that make the engine gather candidates, so that
// nothing ever asks a server beyond this machine.

#include <atomic>
#include <thread>

#include "lib/address.h"
#include "peer/udp_peer.h"

namespace raze::test {

// Answers STUN Binding requests with the asker's own IPv4 address.
class LoopbackStun {
 public:
  LoopbackStun();
  ~LoopbackStun();
  LoopbackStun(const LoopbackStun&) = delete;
  LoopbackStun& operator=(const LoopbackStun&) = delete;
  Address address() const { return peer_.local(); }

 private:
  peer::UdpPeer peer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts one server for the whole process and names it in LINK_STUN_SERVERS (clearing
// LINK_EXTRA_CANDS), once, before any engine runs: gathering threads of earlier engines may
// still read the environment, and changing it under them is not safe.
void use_loopback_stun();

}  // namespace raze::test
