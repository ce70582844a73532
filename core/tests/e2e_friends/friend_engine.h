#pragma once
// A real engine for the friends tests: started through the C interface on a free loopback
// port with a paired sharer, the process's loopback STUN server for its candidates, and
// helpers for the sharer's and friends' sides.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crypto/keypair.h"
#include "friends/msg.h"
#include "link_host.h"
#include "peer/friend.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"

namespace raze::e2e {

class FriendEngine {
 public:
  // `paired`: keys written to paired.txt before start.
  explicit FriendEngine(const std::vector<Keypair>& paired);
  FriendEngine(const FriendEngine&) = delete;
  FriendEngine& operator=(const FriendEngine&) = delete;
  ~FriendEngine();

  bool ok() const { return h_ != nullptr; }
  LinkHost* h() const { return h_; }
  Address v4() const;
  crypto::Key host_key() const;

  // The next event record of `kind`, skipping others; kind 0 when none within `wait_ms`.
  LinkEvent next(int32_t kind, int wait_ms = 2000);

 private:
  static intptr_t ask(void* ctx, const char* query, char* out, intptr_t cap);
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  LinkHost* h_ = nullptr;
};

// A ticket id from one byte.
TicketId ticket(uint8_t n);
// The candidate text that names `peer` as a host candidate.
std::string cand_of(const Address& peer);

// Session messages until `quiet_ms` of silence; the byes among them counted.
int count_byes(const std::vector<std::vector<uint8_t>>& messages);

// Names of this process's threads.
std::vector<std::string> thread_names();
int count_threads(const std::string& name);

}  // namespace raze::e2e
