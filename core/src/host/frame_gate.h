#pragma once
// Which video frames belong to the current headset session. When one session replaces another,
// the application learns of it through its event queue and stops the old stream a little later;
// until then the old stream's frames still arrive, numbered on from where it was. Sent to the
// new session they would make its headset drop the new stream's lower-numbered frames as late
// and freeze. So a new session takes, per stream, nothing of the old numbering: its stream opens
// with a key frame numbered back at (or below) the old stream's last, the new stream's start;
// frames past the old stream's last are the old stream's until the new one reaches that number.
// A stream the previous session never had opens with whatever comes first. Should the
// application number a new stream on from the old one, its first key frame after kGateWait
// opens it anyway.
// Not thread-safe: the owner holds a lock around it. Time is passed in.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "clock/clock.h"
#include "session/session.h"

namespace raze {

constexpr Micros kGateWait = 1 * kSeconds;

class FrameGate {
 public:
  static constexpr std::size_t kStreams = 4;

  // Whether frame `number` of `stream` (a key frame when `key`) may go to `session`, the
  // current one; records it when it may.
  bool admit(const std::shared_ptr<Session>& session, uint8_t stream, uint32_t number, bool key,
             Micros now);

 private:
  struct Stream {
    std::weak_ptr<Session> session;     // the session the lines below are about
    std::optional<uint32_t> last;       // last frame admitted, to whichever session
    std::optional<uint32_t> old_last;   // the previous session's last, until caught up
    std::optional<uint32_t> this_last;  // last frame admitted to `session`
    Micros since = 0;                   // when `session` was first seen
  };
  std::array<Stream, kStreams> streams_;
};

}  // namespace raze
