#pragma once
// A shared-memory segment the X server copies screen areas into (MIT-SHM): a grab costs one
// copy in the server and none on the wire. The segment is marked for removal once both sides
// hold it, so it cannot outlive a crash.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace raze::platform::x11 {

class ShmImage {
 public:
  // Null with `error` set when the server cannot share memory with us.
  static std::unique_ptr<ShmImage> attach(xcb_connection_t* c, size_t bytes, std::string* error);
  ~ShmImage();
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  size_t capacity() const { return bytes_; }
  // Copies `area` of `window` as 32-bit pixels, rows of area.width * 4 bytes; false when the
  // server refused or went away.
  bool grab(xcb_window_t window, const xcb_rectangle_t& area);
  const uint8_t* pixels() const { return pixels_; }

 private:
  ShmImage(xcb_connection_t* c, uint32_t segment, uint8_t* pixels, size_t bytes)
      : c_(c), segment_(segment), pixels_(pixels), bytes_(bytes) {}

  xcb_connection_t* c_;
  uint32_t segment_;
  uint8_t* pixels_;
  size_t bytes_;
};

}  // namespace raze::platform::x11
