/*
 * Creates a System V segment, maps it here and has the X server attach it, so that grabbed pixels
 * appear directly in our memory. A failed step undoes the earlier ones before returning null. Each
 * grab overwrites the last from the start of the segment.
 */
#include "shm_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "x_connection.h"

namespace raze::platform::x11 {

std::unique_ptr<ShmImage> ShmImage::attach(xcb_connection_t* c, size_t bytes, std::string* error) {
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
    *error = std::string("shared memory: ") + std::strerror(errno);
    return nullptr;
  }
  void* address = shmat(id, nullptr, 0);
  // shmat reports failure as -1, not as null.
  if (address == reinterpret_cast<void*>(-1)) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
    *error = std::string("shared memory: ") + std::strerror(errno);
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  uint32_t segment = xcb_generate_id(c);
  xcb_generic_error_t* failure =
      xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0));
  // Both sides hold it now (or the server never will): removal waits for the last detach.
  shmctl(id, IPC_RMID, nullptr);
  if (failure != nullptr) {
    std::free(failure);
    // The segment is already marked for removal, so this last detach frees it.
    shmdt(address);
    *error = "the X server cannot attach shared memory (a remote display?)";
    return nullptr;
  }
  return std::unique_ptr<ShmImage>(new ShmImage(c, segment, static_cast<uint8_t*>(address), bytes));
}

ShmImage::~ShmImage() {
  if (xcb_connection_has_error(c_) == 0) {
    discard(c_, xcb_shm_detach_checked(c_, segment_));
    xcb_flush(c_);
  }
  // Our own mapping must go even when the connection is dead and the server cannot be told.
  shmdt(pixels_);
}

bool ShmImage::grab(xcb_window_t window, const xcb_rectangle_t& area) {
  // Widened before multiplying, as two 16-bit sides times 4 can overflow an int. A 1920x1080 area
  // needs 8,294,400 bytes.
  if (static_cast<size_t>(area.width) * area.height * 4 > bytes_) return false;
  // The pixels are complete only once the reply is here, so the wait is part of the copy. ~0u
  // selects all planes, and the final 0 writes from the segment's start.
  auto reply = waitReply(c_, xcb_shm_get_image_reply,
                         xcb_shm_get_image(c_, window, area.x, area.y, area.width, area.height, ~0u,
                                           XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0));
  return reply != nullptr;
}

}  // namespace raze::platform::x11
