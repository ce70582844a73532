#pragma once
// The newest picture in NV12 at the asked size, from the thread that converts the pictures as
// they arrive (PipeWire's) to the one that hands frames over at its own pace. Two buffers: the
// converting thread fills the spare one without the lock and swaps it in under the lock; the
// pacing thread hands the newest over as it is, as often as it wants, without converting, and
// no swap happens while it does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "nv12_convert.h"

namespace raze::platform::wayland {

class Nv12Pictures {
 public:
  // Black at that size until a picture comes.
  Nv12Pictures(int width, int height);

  // The converting thread (its calls never overlap): `src` converted at the asked size becomes
  // the newest, arrived at `arrivedUs`; waits while the newest is being handed over. Dropped when
  // the asked size changed during the conversion: the caller puts the picture again then.
  void put(const media::BgraView& src, uint64_t arrivedUs);
  // The pictures put from now on come at this size; until one does, the newest is black at it.
  void resize(int width, int height);

  // Waits at most `timeout` for a picture put since the last hand-over; true when one was. Ends
  // at once when `stop` is set and wake() called.
  bool waitFresh(std::chrono::nanoseconds timeout, const std::atomic<bool>& stop);
  void wake();

  using Use = std::function<void(const media::Nv12View& picture, uint64_t arrivedUs, bool fresh)>;
  // The pacing thread: hands the newest to `use`, valid during the call. `fresh`: it was put
  // since the last hand-over (a black one made here is not).
  void handOver(const Use& use);

 private:
  struct Picture {
    std::vector<uint8_t> bytes;
    media::Nv12View view;
    uint64_t arrivedUs = 0;
    void allocate(int width, int height);
    bool sized(int width, int height) const { return view.width == width && view.height == height; }
  };

  std::mutex mutex_;
  std::condition_variable arrival_;
  std::condition_variable handed_;
  int width_, height_;  // asked
  Picture newest_;
  bool fresh_ = false;
  bool handing_ = false;
  // The converting thread's own.
  Picture spare_;
  media::Nv12Converter converter_;
};

}  // namespace raze::platform::wayland
