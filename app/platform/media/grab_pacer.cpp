#include "grab_pacer.h"

#include <algorithm>

namespace raze::platform::media {

GrabPacer::GrabPacer(int64_t intervalNs)
    : intervalNs_(intervalNs), slackNs_(slackFor(intervalNs)) {}

int64_t GrabPacer::slackFor(int64_t intervalNs) {
  return std::min<int64_t>(intervalNs / 4, 2'000'000);
}

int64_t GrabPacer::allowedAt(int64_t nowNs) const { return std::max(allowedNs_, nowNs); }

void GrabPacer::grabbed(int64_t nowNs) {
  // A grab after a quiet spell starts the clock again, no earlier than the slack allows; a
  // grab on time (or late by a sleep's overshoot) keeps the clock where it was.
  allowedNs_ = std::max(allowedNs_, nowNs - slackNs_) + intervalNs_;
}

}  // namespace raze::platform::media
