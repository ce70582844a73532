#pragma once
// What the host draws over the picture: the pointer's position and shape, a coarse grid of the
// picture's colours, and whether a text field has the focus. Shapes come in pieces and are put
// back together here; a position naming a shape we hold no whole image for asks the host to
// send it again, a few times at most.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "clock/clock.h"
#include "session_messages.h"

namespace raze::sim {

struct CursorShape {
  uint32_t id = 0;
  uint16_t width = 0, height = 0;
  uint16_t hot_x = 0, hot_y = 0;
  std::vector<uint8_t> rgba;
};

struct ColourGrid {
  uint8_t stream = 0;
  uint8_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

struct OverlaySummary {
  uint64_t positions = 0;        // taken, in order
  uint64_t stale_positions = 0;  // older than one already taken: ignored
  uint64_t shape_pieces = 0;
  uint64_t shapes = 0;          // images completed (a repeated one again counts not)
  uint64_t shape_requests = 0;  // resend requests sent
  uint64_t colour_grids = 0;
  uint64_t focus_messages = 0;
  std::optional<CursorPosition> cursor;  // the newest
  std::optional<CursorShape> shape;      // the last one completed
  std::optional<ColourGrid> colours;
  std::optional<bool> text_focus;
};

enum class OverlayKind : uint8_t {
  NotMine,
  Position,
  StalePosition,
  ShapePiece,
  ShapeComplete,
  Colours,
  TextFocus,
  Malformed
};

class Overlays {
 public:
  // Stores beyond this many shapes (whole or in progress) are emptied whole.
  static constexpr std::size_t kMaxShapes = 64;
  static constexpr Micros kRequestGap = 500 * kMillis;
  // Requests for one shape without any piece coming back; the host may have evicted it.
  static constexpr int kMaxRequests = 3;

  // Takes one message of the four kinds. Shapes to ask for again are appended to `requests`.
  OverlayKind on_message(std::span<const uint8_t> m, Micros now, std::vector<uint32_t>& requests);

  const OverlaySummary& summary() const { return summary_; }
  const CursorShape* shape(uint32_t id) const;

 private:
  struct Partial {
    CursorShape shape;
    uint32_t total = 0;
    std::map<uint32_t, uint32_t> pieces;  // offset -> length, none overlapping
    uint64_t covered = 0;
  };
  struct Asked {
    Micros last = 0;
    int count = 0;
  };
  OverlayKind on_position(const CursorPosition& p, Micros now, std::vector<uint32_t>& requests);
  OverlayKind on_piece(const ShapePiece& p);

  std::map<uint32_t, CursorShape> shapes_;  // whole images by id
  std::map<uint32_t, Partial> partial_;
  std::map<uint32_t, Asked> asked_;
  OverlaySummary summary_;
};

}  // namespace raze::sim
