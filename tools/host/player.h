#pragma once
// Plays a clip to the connected headset on its own thread: one access unit per frame
// interval, looping, frame numbers from 1, back to a key frame when the headset asks.
// Following the rate, it acts as an encoder would: each frame is sent at the engine's frame
// rate and padded with filler data up to the engine's bit rate (a larger unit stays as it is).

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "clip.h"
#include "link_host.h"

class Player {
 public:
  Player(LinkHost* host, const Clip& clip, uint32_t fps, bool follow_rate = false);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();  // stops and joins

  void request_key_frame() { key_wanted_ = true; }
  uint64_t frames_sent() const { return frames_sent_; }

 private:
  void run(std::stop_token stop);

  LinkHost* host_;
  const Clip& clip_;
  uint32_t fps_;
  bool follow_rate_;
  std::vector<uint8_t> padded_;
  std::atomic<bool> key_wanted_{false};
  std::atomic<uint64_t> frames_sent_{0};
  std::jthread thread_;
};
