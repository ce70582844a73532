/*
 * Answers where the pointer is and what it looks like, each by one request under the shared
 * connection's lock, and gives nothing when there is no connection, the server is gone or the
 * request fails.
 */
#include "xfixes_cursor.h"

#include <xcb/xfixes.h>

#include "cursor_pixels.h"
#include "x_connection.h"

namespace raze::platform::x11 {

std::optional<Point> XfixesCursor::position() {
  if (x_ == nullptr) return std::nullopt;
  auto lock = x_->lock();
  if (!x_->alive()) return std::nullopt;
  auto pointer =
      waitReply(x_->get(), xcb_query_pointer_reply, xcb_query_pointer(x_->get(), x_->root()));
  if (!pointer) return std::nullopt;
  return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

std::optional<CursorImage> XfixesCursor::image() {
  if (x_ == nullptr) return std::nullopt;
  auto lock = x_->lock();
  if (!x_->alive() || !x_->extensions().xfixes) return std::nullopt;
  auto reply = waitReply(x_->get(), xcb_xfixes_get_cursor_image_reply,
                         xcb_xfixes_get_cursor_image(x_->get()));
  if (!reply) return std::nullopt;
  // Widened before multiplying: two 16-bit sizes can overflow an int.
  size_t count = static_cast<size_t>(reply->width) * reply->height;
  // Both sides count pixels: a 24 by 24 cursor needs 576, and a shorter reply is refused.
  if (static_cast<size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(reply.get())) < count) {
    return std::nullopt;
  }
  CursorImage image;
  image.width = reply->width;
  image.height = reply->height;
  image.hotX = reply->xhot;
  image.hotY = reply->yhot;
  // The pixels lie inside `reply`, which must live through this call.
  image.rgba = straightRgba(xcb_xfixes_get_cursor_image_cursor_image(reply.get()), count);
  return image;
}

}  // namespace raze::platform::x11
