// Video frames: cut into shards with parity, sealed, and sent to the headset, paced by the
// caller's rate. Shards that may leave together go out as one run of datagrams.

#include <chrono>
#include <optional>
#include <thread>

#include "crypto/primitives.h"
#include "crypto/session_datagram.h"
#include "fec/cut.h"
#include "fec/video_shard.h"
#include "host/host.h"
#include "rate/pacing.h"

namespace raze {
namespace {

constexpr std::size_t kPlainCapacity = 1214;  // 44-byte header and the largest shard, rounded
// Frames up to this size reuse the sending thread's buffers from one frame to the next; a
// rare larger one gets buffers of its own, so no thread holds megabytes for good.
constexpr std::size_t kKeptFrameBytes = std::size_t{4} << 20;

struct Buffers {
  Buffers() {
    plain.reserve(kPlainCapacity);
    run.reserve(UdpSocket::kMaxRunBytes);
  }
  fec::FrameCut cut;
  std::vector<uint8_t> plain;
  std::vector<uint8_t> run;
};

// Sealed datagrams of one size that are due, waiting to leave in one call.
class Run {
 public:
  Run(const UdpSocket& socket, Session& session, std::vector<uint8_t>& buffer)
      : socket_(socket), session_(session), buffer_(buffer) {
    buffer_.clear();
  }

  std::size_t queued_bytes() const { return buffer_.size(); }

  // Whether a sealed datagram of `size` bytes may join without the run leaving first.
  bool fits(std::size_t size) const { return count_ == 0 || (size == segment_ && count_ < limit_); }

  // Seals `plaintext` for the session onto the end of the run.
  void add(std::span<const uint8_t> plaintext) {
    const std::size_t size =
        append_session_datagram(session_.transport(), session_.id(), plaintext, buffer_);
    if (count_++ == 0) {
      segment_ = size;
      limit_ = UdpSocket::run_limit(segment_);
    }
  }

  // Sends what is queued and may go to the session's address; returns the bytes the socket
  // took.
  std::size_t flush() {
    if (count_ == 0) return 0;
    std::size_t allowed = count_;
    const auto to = session_.send_target(segment_, allowed);
    const std::size_t sent =
        to ? socket_.send_run(std::span(buffer_).first(allowed * segment_), segment_, *to) : 0;
    buffer_.clear();
    count_ = 0;
    return sent;
  }

 private:
  const UdpSocket& socket_;
  Session& session_;
  std::vector<uint8_t>& buffer_;
  std::size_t segment_ = 0;
  std::size_t count_ = 0;
  std::size_t limit_ = 1;
};

}  // namespace

uint64_t Host::send_frame(const Frame& frame) {
  // Held to the end: a session that ends meanwhile keeps its transport until the last shard.
  const std::shared_ptr<Session> session = this->session();
  if (!session) return 0;
  {
    // A frame of the stream a previous session had is not this session's.
    std::lock_guard lock(frame_gate_mutex_);
    if (!frame_gate_.admit(session, frame.stream, frame.number, (frame.flags & 1) != 0, now_us())) {
      return 0;
    }
  }

  thread_local Buffers kept;
  std::optional<Buffers> own;
  Buffers& buffers = frame.data.size() <= kKeptFrameBytes ? kept : own.emplace();

  // Only a frame too large for 255 blocks is refused; nothing of it is sent.
  fec::FrameCut& cut = buffers.cut;
  if (!fec::encode_into(frame.data, frame.fec, cut)) return 0;

  const Micros t0 = now_us();
  const PaceSchedule pace(t0, frame.pacing_kbps);

  VideoShard shard;
  shard.stream = frame.stream;
  shard.flags = static_cast<uint8_t>(frame.flags & 3);
  shard.frame = frame.number;
  shard.capture_us = frame.capture_us;
  shard.submit_us = frame.submit_us;
  shard.ready_us = t0;

  Run run(socket_, *session, buffers.run);
  std::vector<uint8_t>& plain = buffers.plain;
  uint64_t sent = 0;  // bytes the socket took for this frame
  for (std::size_t b = 0; b < cut.block_count(); ++b) {
    const fec::BlockShape& block = cut.block(b);
    const std::size_t shards = std::size_t{block.data} + block.parity;
    for (std::size_t s = 0; s < shards; ++s) {
      fec::place_shard(cut, b, s, shard);
      plain.clear();
      shard.write(cut.shard(b, s), plain);

      const std::size_t sealed = wire::kSessionHeader + plain.size() + crypto::kTagSize;
      if (!run.fits(sealed)) sent += run.flush();
      // Queued datagrams count as sent: they can only make this one due later, never
      // earlier. When it is not due yet the queue leaves first and the real count decides.
      if (pace.paced() && pace.wait(sent + run.queued_bytes(), now_us()) > 0) {
        sent += run.flush();
        if (const Micros wait = pace.wait(sent, now_us()); wait > 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
      }
      run.add(plain);
    }
  }
  return sent + run.flush();
}

}  // namespace raze
