#pragma once
// The engine as the stream's rules see it, with a clock and answers the test sets and every
// call recorded. Safe from any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "capture/stream_engine.h"

namespace raze::app::test {

class FakeEngine final : public StreamEngine {
 public:
  struct Frame {
    int32_t stream = 0;
    uint32_t number = 0;
    bool key = false;
    uint64_t captureUs = 0;
    std::vector<uint8_t> bytes;
  };
  struct Audio {
    size_t frames = 0;
    uint64_t us = 0;
    float first = 0;
  };

  uint64_t now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  LinkRate rate(int32_t) override {
    std::lock_guard lock(mutex_);
    return rate_;
  }
  bool frameWhole(int32_t, uint32_t frame) override {
    std::lock_guard lock(mutex_);
    return whole_.count(frame) != 0;
  }
  // Waits while sends are held (a frame being paced out), then records the frame.
  void sendFrame(int32_t stream, uint32_t frame, bool key, uint64_t captureUs,
                 std::span<const uint8_t> annexB) override {
    std::unique_lock lock(mutex_);
    ++sending_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --sending_;
    frames_.push_back({stream, frame, key, captureUs, {annexB.begin(), annexB.end()}});
    changed_.notify_all();
  }
  void sendColors(int32_t, std::span<const uint8_t> rgb) override {
    std::lock_guard lock(mutex_);
    colors_.emplace_back(rgb.begin(), rgb.end());
  }
  void sendAudio(const float* samples, size_t frames, uint64_t us) override {
    std::lock_guard lock(mutex_);
    audio_.push_back({frames, us, samples[0]});
  }
  LinkPlan friendsPlan() override {
    std::lock_guard lock(mutex_);
    return plan_;
  }
  bool sendFriendsFrame(uint32_t frame, bool key, uint64_t captureUs,
                        std::span<const uint8_t> annexB) override {
    std::lock_guard lock(mutex_);
    friendsFrames_.push_back({0, frame, key, captureUs, {annexB.begin(), annexB.end()}});
    return friendsTake_;
  }

  // Setting the scene.
  void setNow(uint64_t us) {
    std::lock_guard lock(mutex_);
    now_ = us;
  }
  void setRate(uint32_t kbps, uint32_t fps, bool changed = true) {
    std::lock_guard lock(mutex_);
    rate_ = LinkRate{kbps, fps, 10, changed ? 1u : 0u};
  }
  void markWhole(uint32_t frame) {
    std::lock_guard lock(mutex_);
    whole_.insert(frame);
  }
  void setPlan(uint32_t count, uint32_t kbps, uint32_t fps, uint8_t key = 0) {
    std::lock_guard lock(mutex_);
    plan_ = LinkPlan{count, kbps, fps, 10, key};
  }
  // While held, sendFrame waits (as the engine does while it paces a frame out).
  void holdSends(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  // Until a sendFrame is in progress (and held).
  void waitForSending() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return sending_ > 0; });
  }
  void takeFriendsFrames(bool take) {
    std::lock_guard lock(mutex_);
    friendsTake_ = take;
  }

  // What was sent.
  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<std::vector<uint8_t>> colors() const {
    std::lock_guard lock(mutex_);
    return colors_;
  }
  std::vector<Audio> audio() const {
    std::lock_guard lock(mutex_);
    return audio_;
  }
  std::vector<Frame> friendsFrames() const {
    std::lock_guard lock(mutex_);
    return friendsFrames_;
  }

  // A handle for an owner that wants the engine as its own; it forwards here.
  std::unique_ptr<StreamEngine> share() {
    class Forward final : public StreamEngine {
     public:
      explicit Forward(FakeEngine& e) : e_(e) {}
      uint64_t now() override { return e_.now(); }
      LinkRate rate(int32_t s) override { return e_.rate(s); }
      bool frameWhole(int32_t s, uint32_t f) override { return e_.frameWhole(s, f); }
      void sendFrame(int32_t s, uint32_t f, bool k, uint64_t c,
                     std::span<const uint8_t> b) override {
        e_.sendFrame(s, f, k, c, b);
      }
      void sendColors(int32_t s, std::span<const uint8_t> rgb) override { e_.sendColors(s, rgb); }
      void sendAudio(const float* p, size_t n, uint64_t us) override { e_.sendAudio(p, n, us); }
      LinkPlan friendsPlan() override { return e_.friendsPlan(); }
      bool sendFriendsFrame(uint32_t f, bool k, uint64_t c, std::span<const uint8_t> b) override {
        return e_.sendFriendsFrame(f, k, c, b);
      }

     private:
      FakeEngine& e_;
    };
    return std::make_unique<Forward>(*this);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int sending_ = 0;
  uint64_t now_ = 100'000'000;  // well past zero, as the engine clock is
  LinkRate rate_{};
  std::set<uint32_t> whole_;
  LinkPlan plan_{};
  bool friendsTake_ = true;
  std::vector<Frame> frames_;
  std::vector<std::vector<uint8_t>> colors_;
  std::vector<Audio> audio_;
  std::vector<Frame> friendsFrames_;
};

}  // namespace raze::app::test
