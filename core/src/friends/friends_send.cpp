// Friend sharing on and off, the friend frame queue and its sender thread "link-guest-send".
//
// The friends encoder queues each frame once (never waiting); the sender thread cuts it once
// per parity percentage and sends it to every friend as video shards on stream 0, each
// friend paced by its own rate controller. Friends' shards are interleaved by due time, so a
// slow friend does not delay the others. No lock is held while sending or sleeping.

#include <map>
#include <optional>
#include <thread>

#include "fec/cut.h"
#include "fec/video_shard.h"
#include "friends/friends.h"
#include "session/log.h"
#include "rate/pacing.h"

namespace raze {
namespace {

// How long the sender waits for a frame before it looks at the stop flag again.
constexpr std::chrono::milliseconds kSenderWake{250};

}  // namespace

void Friends::enable(FriendConfig config) {
  {
    std::unique_lock lock(config_mutex_);
    config_ = normalise(std::move(config));
  }
  auto queue = std::make_shared<FriendFrameQueue>();
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_) return;  // already on: only the configuration changes
    queue_ = queue;
  }
  if (!host_.start_worker("link-guest-send", [this, queue] { send_loop(queue); })) {
    std::lock_guard lock(queue_mutex_);
    if (queue_ == queue) queue_.reset();
  }
}

void Friends::disable() {
  {
    std::unique_lock lock(config_mutex_);
    config_.reset();
  }
  end("stopped on the Mac");
  std::shared_ptr<FriendFrameQueue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = std::move(queue_);
  }
  if (queue) queue->close();
}

void Friends::close() {
  stun_waiters_.close();
  std::shared_ptr<FriendFrameQueue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = queue_;
  }
  if (queue) queue->close();
}

bool Friends::send_frame(int32_t number, bool key, Micros capture_us, Micros now,
                         std::span<const uint8_t> data) {
  if (count() == 0) return false;
  std::shared_ptr<FriendFrameQueue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = queue_;
  }
  if (!queue) return false;
  FriendFrame frame;
  frame.data.assign(data.begin(), data.end());
  frame.number = number;
  frame.key = key;
  frame.capture_us = capture_us;
  frame.queued_us = now;
  return queue->push(std::move(frame));
}

void Friends::send_loop(const std::shared_ptr<FriendFrameQueue>& queue) {
  while (!host_.stopping()) {
    if (auto frame = queue->pop(kSenderWake)) {
      send_frame_now(*frame);
    } else if (queue->closed()) {
      return;
    }
  }
}

namespace {

// One friend's progress through a frame: its cut (shared by friends of one parity), its pacing
// and the next shard to send.
struct Target {
  FriendSession* one = nullptr;
  const fec::FrameCut* cut = nullptr;
  double pacing_kbps = 0;
  std::size_t block = 0;
  std::size_t shard = 0;
  uint64_t sent = 0;
  bool done = false;
};

// One target per friend, each frame cut once per parity percentage into `cuts`. Nothing when
// the frame is too large to cut.
std::optional<std::vector<Target>> plan_targets(
    const FriendFrame& frame, const std::vector<std::shared_ptr<FriendSession>>& friends,
    std::map<uint32_t, fec::FrameCut>& cuts) {
  std::vector<Target> targets;
  for (const auto& g : friends) {
    Target t;
    t.one = g.get();
    uint32_t fec = 0;
    g->with_rate([&](RateCtl& r) {
      fec = r.parity();
      t.pacing_kbps = frame_pacing_kbps(static_cast<uint32_t>(frame.number), frame.data.size(),
                                        r.rate(), r.frame_rate());
    });
    auto [it, fresh] = cuts.try_emplace(fec);
    if (fresh && !fec::encode_into(frame.data, fec, it->second)) return std::nullopt;
    t.cut = &it->second;
    t.done = t.cut->block_count() == 0;
    targets.push_back(t);
  }
  return targets;
}

// The target whose next shard is due first, and when; nullptr once every one is done.
Target* next_due(std::vector<Target>& targets, Micros t0, Micros& due) {
  Target* next = nullptr;
  for (Target& t : targets) {
    if (t.done) continue;
    const Micros d = PaceSchedule(t0, t.pacing_kbps).due(t.sent);
    if (!next || d < due) {
      next = &t;
      due = d;
    }
  }
  return next;
}

}  // namespace

void Friends::send_frame_now(const FriendFrame& frame) {
  const auto friends = sessions();
  if (friends.empty()) return;
  std::map<uint32_t, fec::FrameCut> cuts;  // one cut per parity percentage
  auto targets = plan_targets(frame, friends, cuts);
  if (!targets) return;  // too large to send

  const Micros t0 = now_us();
  VideoShard shard;
  shard.stream = 0;
  shard.flags = frame.key ? 1 : 0;
  shard.frame = static_cast<uint32_t>(frame.number);
  shard.capture_us = frame.capture_us;
  shard.submit_us = frame.queued_us;
  shard.ready_us = t0;
  std::vector<uint8_t> plain, out;
  Micros due = 0;
  while (Target* next = next_due(*targets, t0, due)) {
    if (const Micros now = now_us(); due > now + PaceSchedule::kSlack) {
      std::this_thread::sleep_for(std::chrono::microseconds(due - now));
    }
    const fec::FrameCut& cut = *next->cut;
    const fec::BlockShape& block = cut.block(next->block);
    fec::place_shard(cut, next->block, next->shard, shard);
    plain.clear();
    shard.write(cut.shard(next->block, next->shard), plain);
    next->sent += host_.send_inner(next->one->link, plain, out);
    if (++next->shard == std::size_t{block.data} + block.parity) {
      next->shard = 0;
      next->done = ++next->block == cut.block_count();
    }
  }

  for (const Target& t : *targets) {
    t.one->with_rate([&](RateCtl& r) {
      r.on_sent(static_cast<uint32_t>(frame.number), t0, t.sent, frame.data.size(),
                t.pacing_kbps == 0);
    });
  }
}

void Friends::send_to_all(std::span<const uint8_t> plaintext, bool sound_only) {
  std::vector<uint8_t> out;
  for (const auto& g : sessions()) {
    if (!sound_only || g->audio) host_.send_inner(g->link, plaintext, out);
  }
}

}  // namespace raze
