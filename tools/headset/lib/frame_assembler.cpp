/*
 * Sorts video shards by frame and block, restores each block once enough shards are in, and joins
 * the blocks into the frame when the last one closes. add does all of this and also gives up
 * frames that newer ones have overtaken. Frames that merely went quiet are found by expire, which
 * the caller has to call separately. Completed and lost frames are both remembered, so that a late
 * shard does not start them again.
 */
#include "frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "fec/coder.h"

namespace raze::sim {
namespace {

// Frames that have dropped off this list are still kept out by the age test in add.
constexpr std::size_t kRememberedFrames = 256;

}  // namespace

bool FrameAssembler::finished(uint32_t frame) const {
  return std::find(finished_.begin(), finished_.end(), frame) != finished_.end();
}

// A block with 7 of 10 data shards' worth received adds 3 to short_by. A block with no shard adds
// nothing, as its size is still unknown; only block_count shows that it was missing.
LostFrame FrameAssembler::lost_of(uint32_t frame, const Pending& f) const {
  LostFrame l{stream_, frame};
  l.block_count = static_cast<uint32_t>(f.blocks.size());
  for (const Block& b : f.blocks) {
    if (b.count == 0) continue;
    ++l.blocks_seen;
    l.shards += b.count;
    if (b.count < b.data) l.short_by += b.data - b.count;
  }
  return l;
}

void FrameAssembler::remember(uint32_t frame) {
  finished_.push_back(frame);
  if (finished_.size() > kRememberedFrames) finished_.pop_front();
}

// data plus parity must not exceed 255, the size of the pointer and presence arrays. present is
// left as it is, so after a failure a further shard can try again.
bool FrameAssembler::close_block(Block& b, uint32_t& rebuilt) {
  std::array<uint8_t*, 255> ptrs{};
  const std::size_t total = std::size_t{b.data} + b.parity;
  uint32_t missing = 0;
  for (std::size_t i = 0; i < total; ++i) {
    // Every absent shard gets a full-size buffer, because rebuild works on pointers to all of
    // them. Only absent data shards count as missing; without those, parity is not needed.
    if (!b.present[i]) b.shards[i].assign(b.shard_size, 0);
    ptrs[i] = b.shards[i].data();
    if (i < b.data && !b.present[i]) ++missing;
  }
  if (missing > 0 && !fec::rebuild(b.data, b.parity, std::span(ptrs.data(), total),
                                   std::span<const bool>(b.present.data(), total), b.shard_size)) {
    return false;
  }
  rebuilt += missing;
  b.bytes.clear();
  b.bytes.reserve(b.length);
  // Cuts off the padding of the last shard: a length of 2500 with shards of 1000 bytes takes 1000,
  // 1000 and 500. A length beyond what the data shards hold fails the test below.
  for (std::size_t i = 0; i < b.data && b.bytes.size() < b.length; ++i) {
    const std::size_t take = std::min(b.shard_size, b.length - b.bytes.size());
    b.bytes.insert(b.bytes.end(), b.shards[i].begin(),
                   b.shards[i].begin() + static_cast<std::ptrdiff_t>(take));
  }
  if (b.bytes.size() != b.length) return false;
  b.shards.clear();
  b.shards.shrink_to_fit();
  b.whole = true;
  return true;
}

void FrameAssembler::give_up_before(uint32_t frame, std::vector<LostFrame>& lost) {
  for (auto it = frames_.begin(); it != frames_.end();) {
    // Serial order survives the wrap of the counter: 0xFFFFFFFF counts as older than 0.
    if (before(it->first, frame)) {
      lost.push_back(lost_of(it->first, it->second));
      remember(it->first);
      it = frames_.erase(it);
    } else {
      ++it;
    }
  }
}

AssemblyOutput FrameAssembler::add(const VideoShard& h, std::span<const uint8_t> shard,
                                   Micros now) {
  AssemblyOutput out;
  // Has to come before try_emplace, which would open the finished frame anew.
  if (finished(h.frame)) return out;
  if (newest_ && before(h.frame, *newest_) && !frames_.count(h.frame) &&
      static_cast<uint32_t>(*newest_ - h.frame) > 1) {
    return out;  // a straggler of a frame already given up or never seen in time
  }
  if (!newest_ || before(*newest_, h.frame)) newest_ = h.frame;
  // Frames two or more behind the newest cannot complete any more: their shards were sent
  // before this one's.
  give_up_before(*newest_ - 1, out.lost);

  auto [it, fresh] = frames_.try_emplace(h.frame);
  Pending& f = it->second;
  if (fresh) {
    f.flags = h.flags;
    f.frame_length = h.frame_length;
    f.capture_us = h.capture_us;
    f.first_us = now;
    f.blocks.resize(h.block_count);
    if (frames_.size() > kMaxPending) {
      const uint32_t oldest = frames_.begin()->first;
      if (oldest != h.frame) {
        out.lost.push_back(lost_of(oldest, frames_.begin()->second));
        remember(oldest);
        frames_.erase(oldest);
      }
    }
  }
  f.last_us = now;
  // The first shard fixed the block count and frame length; one that disagrees is ignored.
  if (h.block_index >= f.blocks.size() || h.frame_length != f.frame_length) return out;
  Block& b = f.blocks[h.block_index];
  if (b.whole) return out;
  if (b.shards.empty()) {
    b.data = h.data;
    b.parity = h.parity;
    b.length = h.block_length;
    b.shard_size = shard.size();
    b.shards.resize(std::size_t{h.data} + h.parity);
  }
  if (b.data != h.data || b.parity != h.parity || b.shard_size != shard.size() ||
      b.present[h.shard_index]) {
    return out;  // a duplicate or a shard that does not belong
  }
  b.shards[h.shard_index].assign(shard.begin(), shard.end());
  b.present[h.shard_index] = true;
  if (++b.count < b.data) return out;
  if (!close_block(b, f.rebuilt)) return out;
  if (++f.whole_blocks < f.blocks.size()) return out;

  // Taken now because f is gone once the frame is erased below.
  const LostFrame if_unsound = lost_of(h.frame, f);
  CompleteFrame done;
  done.stream = stream_;
  done.number = h.frame;
  done.flags = f.flags;
  done.capture_us = f.capture_us;
  done.first_us = f.first_us;
  done.complete_us = now;
  done.rebuilt_shards = f.rebuilt;
  done.bytes.reserve(f.frame_length);
  for (const Block& blk : f.blocks) {
    done.bytes.insert(done.bytes.end(), blk.bytes.begin(), blk.bytes.end());
  }
  // Blocks that do not add up to the announced frame length make the frame lost instead of
  // complete.
  const bool sound = done.bytes.size() == f.frame_length;
  frames_.erase(it);
  remember(done.number);
  // Everything older was sent before this frame and is past saving.
  give_up_before(done.number, out.lost);
  if (sound) {
    out.complete = std::move(done);
  } else {
    out.lost.push_back(if_unsound);
  }
  return out;
}

std::vector<LostFrame> FrameAssembler::expire(Micros now) {
  std::vector<LostFrame> lost;
  for (auto it = frames_.begin(); it != frames_.end();) {
    // A frame quiet for exactly kQuietLimit is still kept.
    if (now > it->second.last_us + kQuietLimit) {
      lost.push_back(lost_of(it->first, it->second));
      remember(it->first);
      it = frames_.erase(it);
    } else {
      ++it;
    }
  }
  return lost;
}

}  // namespace raze::sim
