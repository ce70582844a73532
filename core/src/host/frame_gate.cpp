#include "host/frame_gate.h"

namespace raze {
namespace {

bool same(const std::weak_ptr<Session>& a, const std::shared_ptr<Session>& b) {
  return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

}  // namespace

bool FrameGate::admit(const std::shared_ptr<Session>& session, uint8_t stream, uint32_t number,
                      bool key, Micros now) {
  if (stream >= kStreams) return true;
  Stream& s = streams_[stream];
  if (!same(s.session, session)) {
    s.session = session;
    s.old_last = s.last;
    s.this_last.reset();
    s.since = now;
  }
  if (!s.this_last) {
    // Not open yet: only a key frame opens it, and not one of the old numbering.
    if (s.old_last && (!key || (number > *s.old_last && now - s.since < kGateWait))) return false;
  } else if (s.old_last && number > *s.old_last && *s.this_last < *s.old_last) {
    return false;  // the old stream, still running
  }
  s.last = number;
  s.this_last = number;
  if (s.old_last && number >= *s.old_last) s.old_last.reset();
  return true;
}

}  // namespace raze
