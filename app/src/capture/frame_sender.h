#pragma once
// The thread that hands a stream's encoded frames to the engine ("link-send-<id>"). The engine
// paces a frame by sleeping in the caller, so sending on a thread of its own lets the capture
// and encoding of the next frame overlap the sending of the last one.
//
// It holds one frame waiting besides the one being sent. The encoder's frames predict from the
// one before, so a frame waiting may only be replaced by one that does not predict from it (a
// key frame or a refresh); the pipeline encodes nothing else while a frame waits.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/stream_engine.h"

namespace raze::app {

struct OutgoingFrame {
  uint32_t number = 0;
  bool key = false;  // a key frame or a refresh: the headset may resume decoding from it
  uint64_t captureUs = 0;
  std::vector<uint8_t> annexB;
  uint64_t encodedUs = 0;  // engine clock, when handed over
};

class FrameSender {
 public:
  // `sent` runs on the sender's thread after each frame left, with the time from its hand-over
  // (waiting and pacing included).
  FrameSender(StreamEngine& engine, int32_t stream, const std::string& threadName,
              std::function<void(const OutgoingFrame&, uint64_t sendUs)> sent);
  ~FrameSender() { stop(); }
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  // A frame waits for the thread (not the one being sent).
  bool waiting();
  // Hands `frame` over. When one still waits and `replaces` allows it, `frame` takes its place
  // and its number, which is returned; without `replaces` this waits until the thread took the
  // one waiting. Nothing happens after stop().
  std::optional<uint32_t> put(OutgoingFrame frame, bool replaces);
  // Waits until nothing waits or is being sent (tests and the stream's end).
  void drain();
  // The frame being sent still leaves; one waiting is dropped. Returns once the thread ended.
  void stop();

 private:
  void run(const std::string& threadName);

  StreamEngine& engine_;
  const int32_t stream_;
  const std::function<void(const OutgoingFrame&, uint64_t)> sent_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<OutgoingFrame> waiting_;  // under mutex_
  bool sending_ = false;                  // under mutex_
  bool stop_ = false;                     // under mutex_
  std::thread thread_;
};

}  // namespace raze::app
