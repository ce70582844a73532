#pragma once
// Frames that carry a reference the headset has not yet confirmed. A refresh may only predict
// from references the headset holds, so each is handed back to the encoder once the engine
// reports its frame whole; one that stays unconfirmed for too long is forgotten.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace raze::app {

class PendingReferences {
 public:
  // Frames behind the last one sent beyond which an entry is given up.
  static constexpr uint32_t kMaxAge = 240;

  void add(uint32_t frame, uint64_t reference) { entries_.emplace_back(frame, reference); }
  void clear() { entries_.clear(); }
  // The frame numbered `frame` was never sent: its entry leaves.
  void forget(uint32_t frame) {
    std::erase_if(entries_, [frame](const auto& e) { return e.first == frame; });
  }
  size_t size() const { return entries_.size(); }

  // In order: entries whose frame is `whole` leave and their references are returned; entries
  // more than kMaxAge frames behind `last` (serial order) leave unconfirmed; the others stay.
  std::vector<uint64_t> collect(uint32_t last, const std::function<bool(uint32_t frame)>& whole);

 private:
  std::vector<std::pair<uint32_t, uint64_t>> entries_;  // frame number, reference
};

}  // namespace raze::app
