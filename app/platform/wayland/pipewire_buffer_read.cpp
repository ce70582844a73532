/*
 * Turns the raw memory of PipeWire buffers into checked pixel views and cursor updates. Sizes,
 * offsets and strides come from the producer, so each is compared with the room the buffer really
 * has before a pixel is read. Pictures are returned as a view into the mapped memory, without a
 * copy, so the mapping must outlast them; cursor bitmaps are copied into an image of their own.
 */
#include "pipewire_buffer_read.h"

#include <linux/dma-buf.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace raze::platform::wayland {
namespace {

// The ioctl may be interrupted or asked to try again; those two errors are retried, 16 tries in
// all, and another error gives up at once.
bool syncDmaBuf(int fd, uint64_t flags) {
  dma_buf_sync sync{};
  sync.flags = flags;
  for (int tries = 0; tries < 16; ++tries) {
    if (ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync) == 0) return true;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
  return false;
}

// Divides the alpha back out with rounding: channel 64 at alpha 128 gives (16320 + 64) / 128 =
// 128. Alpha must not be zero, and a channel larger than its alpha is held at 255.
uint8_t unpremultiply(uint32_t channel, uint32_t alpha) {
  return static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

// Where a format keeps red, green, blue and alpha in each 4 bytes; alpha -1 when it has none.
struct ByteOrder {
  int r, g, b, a;
};

std::optional<ByteOrder> byteOrder(uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_RGBA:
      return ByteOrder{0, 1, 2, 3};
    case SPA_VIDEO_FORMAT_BGRA:
      return ByteOrder{2, 1, 0, 3};
    case SPA_VIDEO_FORMAT_ARGB:
      return ByteOrder{1, 2, 3, 0};
    case SPA_VIDEO_FORMAT_ABGR:
      return ByteOrder{3, 2, 1, 0};
    case SPA_VIDEO_FORMAT_RGBx:
      return ByteOrder{0, 1, 2, -1};
    case SPA_VIDEO_FORMAT_BGRx:
      return ByteOrder{2, 1, 0, -1};
    case SPA_VIDEO_FORMAT_xRGB:
      return ByteOrder{1, 2, 3, -1};
    case SPA_VIDEO_FORMAT_xBGR:
      return ByteOrder{3, 2, 1, -1};
    default:
      return std::nullopt;
  }
}

// The bitmap of a cursor's metadata as straight RGBA; none when it cannot be read.
std::optional<CursorImage> readBitmap(const uint8_t* meta, uint64_t metaSize,
                                      const spa_meta_cursor& cursor) {
  const uint64_t at = cursor.bitmap_offset;
  // The bitmap header must start after the cursor structure and end within the metadata.
  if (at < sizeof(spa_meta_cursor) || at + sizeof(spa_meta_bitmap) > metaSize) return std::nullopt;
  spa_meta_bitmap bitmap;
  std::memcpy(&bitmap, meta + at, sizeof bitmap);
  if (bitmap.format == 0) return std::nullopt;  // no new shape
  CursorImage image;
  if (bitmap.offset == 0 || bitmap.size.width == 0 || bitmap.size.height == 0) {
    // No image: the pointer is there but shows nothing.
    image.width = image.height = 1;
    // One fully transparent pixel stands for the empty shape, so the caller gets a shape to
    // replace the former one rather than none.
    image.rgba.assign(4, 0);
    return image;
  }
  const auto order = byteOrder(bitmap.format);
  // The limit of 4096 each way keeps the copy below at 64 MiB or less.
  if (!order || bitmap.size.width > 4096 || bitmap.size.height > 4096) return std::nullopt;
  const uint64_t width = bitmap.size.width, height = bitmap.size.height;
  const int64_t stride = bitmap.stride == 0 ? static_cast<int64_t>(width) * 4 : bitmap.stride;
  if (stride < static_cast<int64_t>(width) * 4) return std::nullopt;
  const uint64_t pixels = at + bitmap.offset;
  // The last row needs only its pixels, not a whole stride: 24 x 24 with a stride of 128 takes 128
  // * 23 + 96 = 3040 bytes from the first pixel.
  if (bitmap.offset < sizeof(spa_meta_bitmap) ||
      pixels + static_cast<uint64_t>(stride) * (height - 1) + width * 4 > metaSize) {
    return std::nullopt;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.hotX = cursor.hotspot.x;
  image.hotY = cursor.hotspot.y;
  image.rgba.assign(width * height * 4, 0);
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = meta + pixels + static_cast<uint64_t>(stride) * y;
    uint8_t* out = image.rgba.data() + y * width * 4;
    for (uint64_t x = 0; x < width; ++x, row += 4, out += 4) {
      // A format without alpha counts as opaque, and at 255 the division leaves the channels as
      // they are.
      const uint32_t a = order->a < 0 ? 255 : row[order->a];
      if (a == 0) continue;  // fully transparent: 0, 0, 0, 0
      out[0] = unpremultiply(row[order->r], a);
      out[1] = unpremultiply(row[order->g], a);
      out[2] = unpremultiply(row[order->b], a);
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

}  // namespace

std::unique_ptr<DmaBufMapping> DmaBufMapping::map(const spa_data& d) {
  if (d.fd < 0 || d.maxsize == 0) return nullptr;
  // The mapping starts at the beginning of the file because mmap takes only page-aligned offsets;
  // an offset of 100 with 8000 bytes of data maps 8100 bytes, and data() adds the 100 back.
  const size_t length = static_cast<size_t>(d.mapoffset) + d.maxsize;
  void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(d.fd), 0);
  if (base == MAP_FAILED) return nullptr;
  return std::unique_ptr<DmaBufMapping>(new DmaBufMapping(base, length, d.mapoffset));
}

DmaBufMapping::~DmaBufMapping() { munmap(base_, length_); }

DmaBufRead::DmaBufRead(int fd)
    : fd_(fd), synced_(syncDmaBuf(fd, DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ)) {}

DmaBufRead::~DmaBufRead() {
  // The end of the read is told only when its start was accepted, so the two calls stay paired.
  if (synced_) syncDmaBuf(fd_, DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ);
}

std::optional<PixelsIn> picturePixels(const spa_data& d, const uint8_t* data, uint32_t width,
                                      uint32_t height) {
  if (data == nullptr || d.chunk == nullptr || width == 0 || height == 0) return std::nullopt;
  const spa_chunk& chunk = *d.chunk;
  if (chunk.size == 0 || (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return std::nullopt;
  const uint64_t row = static_cast<uint64_t>(width) * 4;
  // A stride of zero or less is taken as packed rows, 7680 bytes for a width of 1920.
  const uint64_t stride = chunk.stride > 0 ? static_cast<uint64_t>(chunk.stride) : row;
  // The sum is done in 64 bits, and the last row counts without its padding, so a buffer that ends
  // right after the last pixel is accepted.
  if (stride < row || chunk.offset + stride * (height - 1) + row > d.maxsize) return std::nullopt;
  return PixelsIn{data + chunk.offset, static_cast<int>(width), static_cast<int>(height),
                  static_cast<int>(stride), d.type == SPA_DATA_DmaBuf};
}

std::optional<CursorUpdate> readCursorMeta(const spa_buffer& buffer) {
  const spa_meta* meta = spa_buffer_find_meta(&buffer, SPA_META_Cursor);
  if (meta == nullptr || meta->data == nullptr || meta->size < sizeof(spa_meta_cursor)) {
    return std::nullopt;
  }
  const auto* bytes = static_cast<const uint8_t*>(meta->data);
  spa_meta_cursor cursor;
  std::memcpy(&cursor, bytes, sizeof cursor);
  CursorUpdate update;
  // An id of zero means there is no pointer to show; position and shape are then left unset.
  update.visible = cursor.id != 0;
  if (!update.visible) return update;
  update.x = cursor.position.x;
  update.y = cursor.position.y;
  // The position is reported even when this gives no shape, as with a bitmap of format 0 or one
  // that does not fit.
  update.shape = readBitmap(bytes, meta->size, cursor);
  return update;
}

}  // namespace raze::platform::wayland
