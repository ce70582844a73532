#pragma once
// The shared loopback engine under the end-to-end tests' names, a fixture with a confirmed
// headset session, and plaintext builders for session messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paired_engine.h"
#include "peer/headset.h"
#include "peer/udp_peer.h"

namespace raze::e2e {

using test::Engine;
using test::kHostInfo;
using test::paired_line;

using peer::Headset;
using peer::UdpPeer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Plaintext builders for session messages.
std::vector<uint8_t> ping(uint64_t stamp);
std::vector<uint8_t> input(uint32_t seq, std::vector<uint8_t> events);
// One key event whose code is `code`.
std::vector<uint8_t> key_event(uint16_t code, bool down);

// The input acknowledgement's next number, if `m` is one.
std::optional<uint32_t> ack_of(const std::vector<uint8_t>& m);
// Session messages from the host until `quiet_ms` pass; counts the byes among them.
int count_byes(peer::Headset& hs, int quiet_ms = 300);

// A paired headset with a confirmed session (its Connected record already drained).
class ConnectedTest : public test::PairedEngine {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PairedEngine::SetUp());
    ASSERT_TRUE(engine_.connect(hs_, 1, record()));
  }
  virtual std::string record() const { return "fps=60"; }
};

}  // namespace raze::e2e
