#include "overlays.h"

#include <algorithm>
#include <iterator>

#include "proto/wire.h"

namespace raze::sim {
namespace {

bool same_header(const CursorShape& s, const ShapePiece& p) {
  return s.width == p.width && s.height == p.height && s.hot_x == p.hot_x && s.hot_y == p.hot_y;
}

// Newer in 32-bit serial order.
bool newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

const CursorShape* Overlays::shape(uint32_t id) const {
  const auto it = shapes_.find(id);
  return it == shapes_.end() ? nullptr : &it->second;
}

OverlayKind Overlays::on_message(std::span<const uint8_t> m, Micros now,
                                 std::vector<uint32_t>& requests) {
  if (m.empty()) return OverlayKind::NotMine;
  switch (m[0]) {
    case wire::kCursorPosition: {
      const auto p = read_cursor_position(m);
      return p ? on_position(*p, now, requests) : OverlayKind::Malformed;
    }
    case wire::kCursorShape: {
      const auto p = read_shape_piece(m);
      return p ? on_piece(*p) : OverlayKind::Malformed;
    }
    case wire::kColours: {
      const auto c = read_colours(m);
      if (!c) return OverlayKind::Malformed;
      ++summary_.colour_grids;
      summary_.colours = ColourGrid{c->stream, c->width, c->height, {c->rgb.begin(), c->rgb.end()}};
      return OverlayKind::Colours;
    }
    case wire::kTextFocus: {
      const auto f = read_text_focus(m);
      if (!f) return OverlayKind::Malformed;
      ++summary_.focus_messages;
      summary_.text_focus = *f;
      return OverlayKind::TextFocus;
    }
    default:
      return OverlayKind::NotMine;
  }
}

OverlayKind Overlays::on_position(const CursorPosition& p, Micros now,
                                  std::vector<uint32_t>& requests) {
  // Positions may overtake each other; an older one would move the pointer back.
  if (summary_.cursor && !newer(p.sequence, summary_.cursor->sequence)) {
    ++summary_.stale_positions;
    return OverlayKind::StalePosition;
  }
  ++summary_.positions;
  summary_.cursor = p;
  if (!shapes_.contains(p.shape)) {
    if (asked_.size() > kMaxShapes) asked_.clear();
    Asked& a = asked_[p.shape];
    if (a.count < kMaxRequests && (a.count == 0 || now >= a.last + kRequestGap)) {
      a.last = now;
      ++a.count;
      ++summary_.shape_requests;
      requests.push_back(p.shape);
    }
  }
  return OverlayKind::Position;
}

OverlayKind Overlays::on_piece(const ShapePiece& p) {
  ++summary_.shape_pieces;
  asked_.erase(p.shape);  // the host still has it
  if (const auto whole = shapes_.find(p.shape); whole != shapes_.end()) {
    // A resent piece of an image we hold changes nothing; a different one replaces it.
    const auto& s = whole->second;
    if (same_header(s, p) && s.rgba.size() == p.total &&
        std::equal(p.bytes.begin(), p.bytes.end(), s.rgba.begin() + p.offset)) {
      return OverlayKind::ShapePiece;
    }
  }
  auto it = partial_.find(p.shape);
  if (it != partial_.end() && (!same_header(it->second.shape, p) || it->second.total != p.total)) {
    partial_.erase(it);  // the shape under this id changed midway
    it = partial_.end();
  }
  if (it == partial_.end()) {
    if (partial_.size() > kMaxShapes) partial_.clear();
    Partial fresh;
    fresh.shape = CursorShape{p.shape, p.width, p.height, p.hot_x, p.hot_y, {}};
    fresh.shape.rgba.resize(p.total);
    fresh.total = p.total;
    it = partial_.emplace(p.shape, std::move(fresh)).first;
  }
  Partial& part = it->second;
  const auto len = static_cast<uint32_t>(p.bytes.size());
  if (len == 0 && part.total > 0) return OverlayKind::ShapePiece;  // carries nothing
  // Pieces are cut at fixed offsets; one overlapping another is a repeat or garbage.
  const auto next = part.pieces.lower_bound(p.offset);
  if (next != part.pieces.end() && (next->first == p.offset || next->first < p.offset + len)) {
    return OverlayKind::ShapePiece;
  }
  if (next != part.pieces.begin()) {
    const auto prev = std::prev(next);
    if (prev->first + prev->second > p.offset) return OverlayKind::ShapePiece;
  }
  part.pieces.emplace(p.offset, len);
  part.covered += len;
  std::copy(p.bytes.begin(), p.bytes.end(), part.shape.rgba.begin() + p.offset);
  if (part.covered < part.total) return OverlayKind::ShapePiece;

  if (shapes_.size() > kMaxShapes) shapes_.clear();
  summary_.shape = part.shape;
  shapes_[p.shape] = std::move(part.shape);
  partial_.erase(it);
  ++summary_.shapes;
  return OverlayKind::ShapeComplete;
}

}  // namespace raze::sim
