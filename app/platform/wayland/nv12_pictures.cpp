/*
 * Keeps two NV12 buffers, converts into the spare one outside the lock and swaps it with the
 * newest one under it. A flag marks the newest as being handed over, which holds the swap back
 * while the user reads it without the lock. The asked size is shared state, checked again after
 * each conversion and before each hand-over.
 */
#include "nv12_pictures.h"

#include <utility>

namespace raze::platform::wayland {

void Nv12Pictures::Picture::allocate(int width, int height) {
  // Rounds the row up to a multiple of 64 bytes: a width of 1366 gives 1408, while 1920 stays
  // 1920.
  const int stride = (width + 63) & ~63;
  const size_t luma = static_cast<size_t>(stride) * static_cast<size_t>(height);
  bytes.assign(luma, 16);  // black: video-range luma 16, neutral chroma
  bytes.resize(luma * 3 / 2, 128);
  view = media::Nv12View{bytes.data(), bytes.data() + luma, width, height, stride, stride};
  arrivedUs = 0;
}

Nv12Pictures::Nv12Pictures(int width, int height) : width_(width), height_(height) {
  newest_.allocate(width, height);
}

void Nv12Pictures::put(const media::BgraView& src, uint64_t arrivedUs) {
  int width = 0, height = 0;
  {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
  }
  if (!spare_.sized(width, height)) spare_.allocate(width, height);
  converter_.convert(src, spare_.view);
  spare_.arrivedUs = arrivedUs;
  std::unique_lock lock(mutex_);
  // The user reads the newest buffer's memory without the lock, so swapping now would let the next
  // conversion write into it.
  handed_.wait(lock, [this] { return !handing_; });
  if (!spare_.sized(width_, height_)) return;
  std::swap(spare_, newest_);
  fresh_ = true;
  arrival_.notify_all();
}

void Nv12Pictures::resize(int width, int height) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
}

bool Nv12Pictures::waitFresh(std::chrono::nanoseconds timeout, const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  arrival_.wait_for(lock, timeout, [&] { return fresh_ || stop.load(); });
  return fresh_;
}

void Nv12Pictures::wake() {
  // The stop flag is set outside this mutex; taking the lock keeps the notification from falling
  // between the waiter's check and its sleep.
  std::lock_guard lock(mutex_);
  arrival_.notify_all();
}

void Nv12Pictures::handOver(const Use& use) {
  std::unique_lock lock(mutex_);
  // A picture of the former size is replaced by black, and its freshness is dropped with it.
  if (!newest_.sized(width_, height_)) {
    newest_.allocate(width_, height_);
    fresh_ = false;
  }
  const bool fresh = std::exchange(fresh_, false);
  handing_ = true;
  lock.unlock();
  // Let the converting thread swap again however the hand-over ends.
  struct Handed {
    Nv12Pictures* self;
    ~Handed() {
      std::lock_guard lock(self->mutex_);
      self->handing_ = false;
      self->handed_.notify_all();
    }
  } handed{this};
  use(newest_.view, newest_.arrivedUs, fresh);
}

}  // namespace raze::platform::wayland
