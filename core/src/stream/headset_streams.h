#pragma once
// The headset session's streams as the engine keeps them: each stream's state (stream_state.h)
// and the session's sound encoder, made from the headset's hello when it connects and told of
// its frame reports and losses by the receive loop as they arrive.
//
// Two sets may exist at once. The receive loop feeds the set of the session it last made
// current; the C interface's calls (rates, frame sending, whole-frame queries, sound) see the
// set of the last Connected event the application has read, and none after a Disconnected,
// so what they see changes only in step with the events read (follow()). Between a connection
// and the reading of its event, they still see the previous session's set. Only these two sets
// are kept: a session replaced before its Connected event is read has none left to show.
//
// Locks: one mutex for every stream of every set, never held while calling out; and one for
// the sound, held for a whole feed, its sends included, so that the timeline, numbering and
// previous packet move together. Never both at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "session/events.h"
#include "sound/audio.h"
#include "stream/stream_state.h"

namespace raze {

// One session's streams and sound, made when its headset connects.
struct StreamSet {
  StreamSlots slots;
  int count = 1;
  std::optional<Audio> audio;  // taken by HeadsetStreams when the set is shown
};

// The set a hello asks for, its sound encoder included when it asks for sound (logged and left
// out if the encoder cannot be made).
std::shared_ptr<StreamSet> make_stream_set(const HeadsetHello& hello);

class HeadsetStreams {
 public:
  // Receive loop: the session made current gets `set`; its reports go there from now on.
  void feed(std::shared_ptr<StreamSet> set);
  // Receive loop: a loss report (a key-frame request that is not full). A stream number past
  // the slots names no stream.
  void on_loss(uint8_t stream, Micros now);
  // Receive loop: a frame report, for stream number mod 4.
  void on_frame_report(const event::FrameReport& report);

  // The application has read `e`: a Connected event shows its set, a Disconnected none.
  void follow(const HostEvent& e);

  // What link_rate reports for a shown stream: the controller's values after a tick, or the
  // stream's own frame rate and parity (kbps 0) without one. Nothing for a bad stream number
  // or an empty slot. `overflow_at`, when not 0, is when this host's socket last dropped
  // datagrams for want of room; the controller hears of it before the tick.
  struct Rate {
    uint32_t kbps = 0;
    uint32_t fps = 0;
    uint32_t fec = 0;
    bool changed = false;
  };
  std::optional<Rate> rate(int64_t stream, Micros now, Micros overflow_at = 0);
  // How a frame of a shown stream is sent: nothing when the slot is empty.
  struct Send {
    uint32_t fec = 0;
    double pacing_kbps = 0;
  };
  std::optional<Send> plan_send(int64_t stream, uint32_t frame, std::size_t length);
  // A frame left; whatever controller the shown slot holds now hears of it.
  void on_sent(int64_t stream, uint32_t frame, Micros sent_at, uint64_t bytes, uint64_t length,
               bool burst);
  bool is_whole(int64_t stream, uint32_t frame);
  // Feeds the shown session's sound encoder; nothing without one.
  void feed_audio(std::span<const float> interleaved, Micros capture_us, const SoundSink& send);

  // Runs `f` on shown stream `s`'s state under the mutex (null for an empty slot), for tests.
  template <class F>
  auto with_shown(std::size_t s, F&& f) {
    std::lock_guard lock(streams_mutex_);
    StreamState* st = shown_ && s < kStreams && shown_->slots[s] ? &*shown_->slots[s] : nullptr;
    return f(st);
  }

 private:
  void show(const std::shared_ptr<StreamSet>& set);
  // Needs streams_mutex_.
  StreamState* shown_slot(int64_t stream);

  std::mutex streams_mutex_;
  std::shared_ptr<StreamSet> fed_;    // the current session's, fed by the receive loop
  std::shared_ptr<StreamSet> shown_;  // what the C interface's calls see

  std::mutex audio_mutex_;
  std::optional<Audio> audio_;  // the shown set's sound encoder
};

}  // namespace raze
