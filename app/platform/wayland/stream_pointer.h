#pragma once
// The pointer as the portal's streams report it beside their pictures (cursor mode metadata).
// Each stream has a holder that its PipeWire thread writes and the platform's Cursor reads; all
// the holders of the process are in one StreamPointers, since there is one pointer on the
// desktop whichever stream shows it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cursor.h"
#include "geometry.h"
#include "input_sink.h"

namespace raze::platform::wayland {

// What one buffer's cursor metadata says.
struct CursorUpdate {
  bool visible = false;  // false: id 0, no pointer on the stream (outside it, or hidden)
  int x = 0, y = 0;      // the pointer's hot spot, in the stream's pixels from its top left
  // A new shape, straight RGBA with its hot spot; an empty bitmap (the shape is hidden) comes
  // as one transparent pixel.
  std::optional<CursorImage> shape;
};

// One stream's newest report.
class StreamPointer {
 public:
  // `bounds`: where the stream's pictures are shown in the layout.
  explicit StreamPointer(const Rect& bounds) : bounds_(bounds) {}

  // PipeWire's thread: a buffer's report, the stream being `width` x `height` pixels.
  void update(const CursorUpdate& update, int width, int height);

  struct Seen {
    std::optional<Point> at;  // in the layout; none while the stream shows no pointer
    uint64_t sequence = 0;    // of the last report that showed the pointer; 0: none did yet
  };
  Seen seen() const;
  std::optional<CursorImage> shape() const;

 private:
  const Rect bounds_;
  mutable std::mutex mutex_;
  Seen seen_;
  std::optional<CursorImage> shape_;
};

class StreamPointers {
 public:
  // The process's: there is one pointer.
  static StreamPointers& process();

  // A holder for a new stream shown at `bounds`; it counts for as long as it is held.
  std::shared_ptr<StreamPointer> add(Rect bounds);
  // Where the pointer is on the stream that showed it last, if one shows it now.
  std::optional<Point> position();
  // Its shape as that stream gave it last.
  std::optional<CursorImage> image();

 private:
  // The stream that showed the pointer last, and what it saw.
  std::shared_ptr<StreamPointer> newest(StreamPointer::Seen* seen);

  std::mutex mutex_;
  std::vector<std::weak_ptr<StreamPointer>> streams_;
};

// The platform's Cursor on a desktop whose streams may report the pointer: the place and image
// the stream showing it reports, else the place our own input put it at (none before the
// headset moved it) and no image of its own for the headset to draw.
class StreamCursor final : public Cursor {
 public:
  explicit StreamCursor(InputSink& input) : input_(input) {}
  std::optional<Point> position() override {
    if (auto reported = StreamPointers::process().position()) return reported;
    return input_.pointer();
  }
  std::optional<CursorImage> image() override { return StreamPointers::process().image(); }

 private:
  InputSink& input_;
};

}  // namespace raze::platform::wayland
