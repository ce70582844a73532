#include "stream_pointer.h"

#include <atomic>

namespace raze::platform::wayland {
namespace {

// Orders the reports of all streams.
std::atomic<uint64_t> reports{0};

}  // namespace

void StreamPointer::update(const CursorUpdate& update, int width, int height) {
  std::lock_guard lock(mutex_);
  if (update.shape) shape_ = update.shape;
  if (!update.visible || width <= 0 || height <= 0) {
    seen_.at.reset();
    return;
  }
  // The stream's pixels to the display's place in the layout, as the X11 backend reports the
  // pointer in the root window's coordinates.
  seen_.at = Point{bounds_.x + update.x * bounds_.width / width,
                   bounds_.y + update.y * bounds_.height / height};
  seen_.sequence = ++reports;
}

StreamPointer::Seen StreamPointer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::optional<CursorImage> StreamPointer::shape() const {
  std::lock_guard lock(mutex_);
  return shape_;
}

StreamPointers& StreamPointers::process() {
  // Never destroyed: the streams' threads may report until the very end.
  static auto* pointers = new StreamPointers;
  return *pointers;
}

std::shared_ptr<StreamPointer> StreamPointers::add(Rect bounds) {
  auto stream = std::make_shared<StreamPointer>(bounds);
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const std::weak_ptr<StreamPointer>& s) { return s.expired(); });
  streams_.push_back(stream);
  return stream;
}

std::shared_ptr<StreamPointer> StreamPointers::newest(StreamPointer::Seen* seen) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<StreamPointer> best;
  for (const auto& weak : streams_) {
    auto stream = weak.lock();
    if (!stream) continue;
    const StreamPointer::Seen s = stream->seen();
    if (s.sequence != 0 && (!best || s.sequence > seen->sequence)) {
      best = std::move(stream);
      *seen = s;
    }
  }
  return best;
}

std::optional<Point> StreamPointers::position() {
  StreamPointer::Seen seen;
  return newest(&seen) ? seen.at : std::nullopt;
}

std::optional<CursorImage> StreamPointers::image() {
  StreamPointer::Seen seen;
  const auto stream = newest(&seen);
  return stream ? stream->shape() : std::nullopt;
}

}  // namespace raze::platform::wayland
