#pragma once
// The engine with its paired headset connected, and the headset's side of frame reassembly.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fec/video_shard.h"
#include "handle.h"
#include "paired_engine.h"

namespace raze::test {

using Bytes = std::vector<uint8_t>;

class VideoEngine : public PairedEngine {
 protected:
  // With `connect` the headset connects with `hello` and the Connected event is drained, which
  // builds the stream slots.
  void start(const std::string& hello, bool connect = true);

  std::vector<Bytes> received(int quiet_ms = 300) { return PairedEngine::received(quiet_ms); }
  // Whatever events are queued, handled as the application's event thread would.
  void pump(int wait_ms = 100);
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
