#include "fec/video_shard.h"

#include <algorithm>
#include <vector>

#include "entries.h"

namespace raze::fuzz {

bool video_shard(Input in) {
  std::span<const uint8_t> shard;
  const auto s = VideoShard::read(in, &shard);
  if (!s) return true;
  if (s->data == 0 || unsigned{s->data} + s->parity > 255 ||
      s->shard_index >= unsigned{s->data} + s->parity || s->block_index >= s->block_count) {
    fail("VideoShard::read accepted impossible counts");
  }
  if (shard.size() != in.size() - VideoShard::kHeaderSize) fail("shard bytes are not the rest");
  // Writing it back gives the plaintext, but for the flag bits that are never sent.
  std::vector<uint8_t> out;
  s->write(shard, out);
  std::vector<uint8_t> expected(in.begin(), in.end());
  expected[2] &= 3;
  if (out != expected) fail("VideoShard write(read(x)) != x");
  return true;
}

}  // namespace raze::fuzz
