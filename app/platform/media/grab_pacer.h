#pragma once
// When a frame source may grab a change: at once, unless that would make more than one grab a
// frame interval. The allowance runs on a clock of its own that advances an interval a grab
// (not from when the last grab happened), with a little slack for a change that comes early.
//
// Timing from the last grab instead locks onto the screen's own rhythm: a program drawing at
// exactly the frame rate lands just before each allowed time, every sleep's overshoot pushes
// the next allowed time later, and each change waits longer than the one before, up to a whole
// interval. With this clock a change at the frame rate is never held back, and a faster screen
// still gets one grab an interval.

#include <cstdint>

namespace raze::platform::media {

class GrabPacer {
 public:
  explicit GrabPacer(int64_t intervalNs);

  // The earliest time (same clock as `nowNs`) a change may be grabbed; at most `nowNs`.
  int64_t allowedAt(int64_t nowNs) const;
  // A grab was taken at `nowNs` (at or after allowedAt()).
  void grabbed(int64_t nowNs);
  // How much earlier than a whole interval a change may be grabbed, without letting more than
  // one grab an interval through in the long run: a quarter interval, at most 2 ms (the stream
  // encodes a frame that comes up to 4 ms early).
  static int64_t slackFor(int64_t intervalNs);

 private:
  const int64_t intervalNs_;
  const int64_t slackNs_;
  int64_t allowedNs_ = INT64_MIN / 2;
};

}  // namespace raze::platform::media
