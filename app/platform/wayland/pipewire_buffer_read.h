#pragma once
// Reading PipeWire's buffers on the stream's thread: the picture of a buffer in shared memory
// (PipeWire maps it) or in a DMA-BUF (mapped here, read-only, with the kernel's sync around the
// reads), and the cursor metadata beside it.

#include <spa/buffer/buffer.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "pipewire_stream.h"
#include "stream_pointer.h"

namespace raze::platform::wayland {

// A DMA-BUF's CPU mapping, read-only, from the start of the file to the end of the data; kept
// for as long as the buffer lasts, unmapped when destroyed.
class DmaBufMapping {
 public:
  // `d` of type SPA_DATA_DmaBuf (any file that can be mapped will do); null when it cannot be.
  static std::unique_ptr<DmaBufMapping> map(const spa_data& d);
  ~DmaBufMapping();
  DmaBufMapping(const DmaBufMapping&) = delete;
  DmaBufMapping& operator=(const DmaBufMapping&) = delete;

  // Where the data starts (its map offset in).
  const uint8_t* data() const { return static_cast<const uint8_t*>(base_) + offset_; }

 private:
  DmaBufMapping(void* base, size_t length, size_t offset)
      : base_(base), length_(length), offset_(offset) {}
  void* base_;
  size_t length_;
  size_t offset_;
};

// While it lives, the CPU's reads of a DMA-BUF see what the device wrote (DMA_BUF_IOCTL_SYNC,
// start and end of a read). A file that is no DMA-BUF is read as it is.
class DmaBufRead {
 public:
  explicit DmaBufRead(int fd);
  ~DmaBufRead();
  DmaBufRead(const DmaBufRead&) = delete;
  DmaBufRead& operator=(const DmaBufRead&) = delete;
  bool synced() const { return synced_; }

 private:
  int fd_;
  bool synced_;
};

// The picture of `d` as `width` x `height` 32-bit pixels, `data` being where its data is mapped:
// from the chunk's offset, rows the chunk's stride apart (packed when it gives none). None when
// the chunk is empty or marked corrupted (a buffer that carries only metadata) or its rows would
// pass the end of the data.
std::optional<PixelsIn> picturePixels(const spa_data& d, const uint8_t* data, uint32_t width,
                                      uint32_t height);

// The cursor metadata of `buffer`; none when it has none (or too little room for it). The
// bitmap's pixels are taken as premultiplied, as the portals fill them, in any 32-bit RGB
// order.
std::optional<CursorUpdate> readCursorMeta(const spa_buffer& buffer);

}  // namespace raze::platform::wayland
