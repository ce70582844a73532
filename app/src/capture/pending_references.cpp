#include "capture/pending_references.h"

namespace raze::app {

std::vector<uint64_t> PendingReferences::collect(uint32_t last,
                                                 const std::function<bool(uint32_t)>& whole) {
  std::vector<uint64_t> confirmed;
  std::vector<std::pair<uint32_t, uint64_t>> kept;
  for (const auto& [frame, reference] : entries_) {
    if (whole(frame)) {
      confirmed.push_back(reference);
    } else if (static_cast<uint32_t>(last - frame) <= kMaxAge) {
      kept.emplace_back(frame, reference);
    }
  }
  entries_ = std::move(kept);
  return confirmed;
}

}  // namespace raze::app
