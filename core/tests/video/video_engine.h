#pragma once
// A real engine started through the C interface in a fresh support folder, with one paired
// headset connected over loopback, and the headset's side of frame reassembly.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fec/video_shard.h"
#include "handle.h"
#include "link_host.h"
#include "testsupport/headset.h"

namespace raze::test {

using Bytes = std::vector<uint8_t>;

class VideoEngine : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the engine; with `connect` the headset connects with `hello` and the Connected
  // event is drained, which builds the stream slots.
  void start(const std::string& hello, bool connect = true);

  std::vector<Bytes> received(int quiet_ms = 300) { return headset_->drain(quiet_ms); }
  // Whatever events are queued, handled as the application's event thread would.
  void pump(int wait_ms = 100);

  LinkHost* h_ = nullptr;
  std::unique_ptr<Headset> headset_;
  std::filesystem::path folder_;
};

struct ReceivedShard {
  VideoShard header;
  Bytes bytes;
};

// The shard datagrams of `plaintexts` grouped by frame number, in arrival order.
std::map<uint32_t, std::vector<ReceivedShard>> by_frame(const std::vector<Bytes>& plaintexts);

// The frame rebuilt from its shards as the headset would, leaving out the first `lose` shards
// of every block (data shards first). Nothing when a block cannot be rebuilt.
std::optional<Bytes> reassemble(const std::vector<ReceivedShard>& shards, std::size_t lose);

// Recognisable frame bytes.
Bytes frame_bytes(std::size_t size, uint8_t seed);

}  // namespace raze::test
