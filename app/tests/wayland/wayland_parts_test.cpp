// The Wayland backend's parts that need no compositor: the layout's geometry, the keymap with
// spare keys, the screen stream's parameters, the reading of its buffers (a DMA-BUF's mapping
// on a memfd, the cursor's metadata), the pointer it reports and the pictures converted on
// arrival.
#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nv12_pictures.h"
#include "pipewire_buffer_read.h"
#include "pipewire_video_params.h"
#include "screencast_portal.h"
#include "spare_keymap.h"
#include "stream_pointer.h"
#include "wayland_connection.h"
#include "wayland_displays.h"

namespace raze::platform::wayland {
namespace {

OutputInfo output(uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h, int32_t scale = 1,
                  int32_t transform = 0, int32_t xdgWidth = 0, int32_t xdgHeight = 0) {
  OutputInfo o;
  o.id = id;
  o.x = x;
  o.y = y;
  o.pixelWidth = w;
  o.pixelHeight = h;
  o.scale = scale;
  o.transform = transform;
  o.xdgWidth = xdgWidth;
  o.xdgHeight = xdgHeight;
  o.refreshMilliHz = 59'940;
  o.complete = true;
  return o;
}

TEST(Layout, ExtentAndMainOutputOfEachArrangement) {
  const struct {
    const char* name;
    std::vector<OutputInfo> outputs;
    LayoutExtent extent;
    uint32_t main;
  } cases[] = {
      {"side by side",
       {output(7, 0, 0, 1920, 1080), output(9, 1920, 0, 1280, 720)},
       {0, 0, 3200, 1080},
       7},
      {"left one lower",
       {output(3, 1280, 0, 1920, 1080), output(4, 0, 56, 1280, 1024)},
       {0, 0, 3200, 1080},
       4},  // none at the origin: the nearest
      {"scaled 2x", {output(5, 0, 0, 3840, 2160, 2)}, {0, 0, 1920, 1080}, 5},
      {"turned a quarter", {output(6, 0, 0, 1920, 1080, 1, 1)}, {0, 0, 1080, 1920}, 6},
      // A fractional scale (1.5) shows only in xdg-output's logical size.
      {"xdg-output's size", {output(8, 0, 0, 2880, 1620, 2, 0, 1920, 1080)}, {0, 0, 1920, 1080}, 8},
      {"negative place",
       {output(1, -1920, 0, 1920, 1080), output(2, 0, 0, 1920, 1080)},
       {-1920, 0, 3840, 1080},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutExtent e = layoutExtent(c.outputs);
    EXPECT_EQ(e.x, c.extent.x);
    EXPECT_EQ(e.y, c.extent.y);
    EXPECT_EQ(e.width, c.extent.width);
    EXPECT_EQ(e.height, c.extent.height);
    EXPECT_EQ(mainOutput(c.outputs), c.main);
  }
  EXPECT_FALSE(mainOutput({}));
}

TEST(Layout, DisplayHasLogicalBoundsAndModePixels) {
  const Display d = toDisplay(output(5, 1920, 0, 3840, 2160, 2));
  EXPECT_EQ(d.id, 5u);
  EXPECT_EQ(d.bounds.x, 1920);
  EXPECT_EQ(d.bounds.width, 1920);
  EXPECT_EQ(d.bounds.height, 1080);
  EXPECT_EQ(d.pixelWidth, 3840);
  EXPECT_EQ(d.pixelHeight, 2160);
  EXPECT_NEAR(d.hz, 59.94, 1e-9);
}

struct XkbFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// The keymap as a client compiles it from the text the compositor passes on.
std::unique_ptr<xkb_keymap, XkbFree> clientKeymap(const std::string& text) {
  std::unique_ptr<xkb_context, XkbFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  return std::unique_ptr<xkb_keymap, XkbFree>(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

uint32_t symbolAt(xkb_keymap* keymap, uint32_t xkbCode, uint32_t level) {
  const xkb_keysym_t* syms = nullptr;
  return xkb_keymap_key_get_syms_by_level(keymap, xkbCode, 0, level, &syms) == 1 ? syms[0] : 0;
}

TEST(SpareKeymap, ClientsReadBoundCharactersOnSpareKeysAndTheLayoutUnchanged) {
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  std::string error;
  auto keymap = SpareKeymap::compile(&error);
  ASSERT_TRUE(keymap) << error;
  std::vector<uint32_t> bound(SpareKeymap::kSpareKeys, 0);
  bound[0] = 0x10020ac;      // €
  bound[5] = 0x1001f600;     // 😀
  bound.back() = 0x10003a9;  // Ω
  auto client = clientKeymap(keymap->text(bound));
  ASSERT_TRUE(client);
  for (size_t i : {size_t{0}, size_t{5}, bound.size() - 1}) {
    const uint32_t code = keymap->spareCode(static_cast<int>(i)) + 8;
    EXPECT_EQ(symbolAt(client.get(), code, 0), bound[i]) << i;
    EXPECT_EQ(symbolAt(client.get(), code, 1), bound[i]) << i;  // Shift held changes nothing
  }
  EXPECT_EQ(symbolAt(client.get(), keymap->spareCode(1) + 8, 0), 0u);
  // Tab and BackSpace stay where the layout has them (evdev 15 and 14).
  EXPECT_EQ(symbolAt(client.get(), 15 + 8, 0), static_cast<uint32_t>(XKB_KEY_Tab));
  EXPECT_EQ(symbolAt(client.get(), 14 + 8, 0), static_cast<uint32_t>(XKB_KEY_BackSpace));
}

TEST(SpareKeymap, FindsLayoutCharactersWithTheirShiftLevel) {
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  std::string error;
  auto keymap = SpareKeymap::compile(&error);
  ASSERT_TRUE(keymap) << error;
  const struct {
    uint32_t keysym;
    uint32_t evdev;
    bool shift;
  } cases[] = {{XKB_KEY_a, 30, false},
               {XKB_KEY_H, 35, true},
               {XKB_KEY_comma, 51, false},
               {XKB_KEY_exclam, 2, true}};
  for (const auto& c : cases) {
    const auto key = keymap->layoutKey(c.keysym);
    ASSERT_TRUE(key) << c.keysym;
    EXPECT_EQ(key->evdevCode, c.evdev) << c.keysym;
    EXPECT_EQ(key->shift, c.shift) << c.keysym;
  }
  EXPECT_FALSE(keymap->layoutKey(0x10020ac));  // € is not on a US keyboard
  EXPECT_EQ(keymap->kind(), "qwerty");
}

TEST(SpareKeymap, TextWithoutItsSectionsIsRefused) {
  EXPECT_TRUE(withSpareKeys("xkb_keymap {\n};\n", 709, {0}).empty());
}

// The values of a property: a choice's (its default first), or the one value.
template <typename T>
std::vector<T> propValues(const spa_pod* object, uint32_t key, uint32_t* choice = nullptr,
                          uint32_t* flags = nullptr) {
  const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
  if (prop == nullptr) return {};
  if (flags != nullptr) *flags = prop->flags;
  uint32_t n = 0, c = 0;
  const spa_pod* values = spa_pod_get_values(&prop->value, &n, &c);
  if (choice != nullptr) *choice = c;
  const auto* body = reinterpret_cast<const uint8_t*>(values) + sizeof(spa_pod);
  std::vector<T> out(n);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(&out[i], body + i * values->size, sizeof(T));
  return out;
}

uint32_t objectId(const spa_pod* pod) {
  return reinterpret_cast<const spa_pod_object*>(pod)->body.id;
}

TEST(StreamParams, FormatsOfferDmaBufsOfLinearLayoutThenSharedMemory) {
  uint8_t buffer[2048];
  const spa_pod* params[2] = {};
  ASSERT_EQ(raze_pw_format_params(buffer, sizeof buffer, params, 2), 2u);
  for (const spa_pod* param : params) {
    ASSERT_TRUE(spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Format));
    EXPECT_EQ(objectId(param), static_cast<uint32_t>(SPA_PARAM_EnumFormat));
    EXPECT_EQ(propValues<uint32_t>(param, SPA_FORMAT_mediaType),
              std::vector<uint32_t>{SPA_MEDIA_TYPE_video});
    EXPECT_EQ(propValues<uint32_t>(param, SPA_FORMAT_mediaSubtype),
              std::vector<uint32_t>{SPA_MEDIA_SUBTYPE_raw});
    uint32_t choice = 0;
    EXPECT_EQ(propValues<uint32_t>(param, SPA_FORMAT_VIDEO_format, &choice),
              (std::vector<uint32_t>{SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                     SPA_VIDEO_FORMAT_BGRA}));
    EXPECT_EQ(choice, static_cast<uint32_t>(SPA_CHOICE_Enum));
    const auto sizes = propValues<spa_rectangle>(param, SPA_FORMAT_VIDEO_size, &choice);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(choice, static_cast<uint32_t>(SPA_CHOICE_Range));
    EXPECT_EQ(sizes[2].width, 8192u);
  }
  // The first: DMA-BUFs, the modifier mandatory and left to the producer to fix.
  uint32_t choice = 0, flags = 0;
  EXPECT_EQ(propValues<int64_t>(params[0], SPA_FORMAT_VIDEO_modifier, &choice, &flags),
            (std::vector<int64_t>{0, 0}));  // DRM_FORMAT_MOD_LINEAR, the default and the one
  EXPECT_EQ(choice, static_cast<uint32_t>(SPA_CHOICE_Enum));
  EXPECT_EQ(flags, SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
  // The second: shared memory, no modifier at all.
  EXPECT_EQ(spa_pod_find_prop(params[1], nullptr, SPA_FORMAT_VIDEO_modifier), nullptr);
  // Too small a buffer builds nothing.
  EXPECT_EQ(raze_pw_format_params(buffer, 64, params, 2), 0u);
}

TEST(StreamParams, BuffersTakeDmaBufsOnlyWithAModifierAndCursorMetaHasRoom) {
  uint8_t buffer[256];
  const uint32_t shm = (1u << SPA_DATA_MemFd) | (1u << SPA_DATA_MemPtr);
  for (const int dmabuf : {0, 1}) {
    const spa_pod* param = raze_pw_buffers_param(buffer, sizeof buffer, dmabuf);
    ASSERT_TRUE(spa_pod_is_object_type(param, SPA_TYPE_OBJECT_ParamBuffers));
    uint32_t choice = 0;
    const auto types = propValues<int32_t>(param, SPA_PARAM_BUFFERS_dataType, &choice);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(choice, static_cast<uint32_t>(SPA_CHOICE_Flags));
    EXPECT_EQ(static_cast<uint32_t>(types[0]), dmabuf ? shm | (1u << SPA_DATA_DmaBuf) : shm);
  }
  const spa_pod* meta = raze_pw_cursor_meta_param(buffer, sizeof buffer);
  ASSERT_TRUE(spa_pod_is_object_type(meta, SPA_TYPE_OBJECT_ParamMeta));
  EXPECT_EQ(propValues<uint32_t>(meta, SPA_PARAM_META_type),
            std::vector<uint32_t>{SPA_META_Cursor});
  const auto sizes = propValues<int32_t>(meta, SPA_PARAM_META_size);
  ASSERT_EQ(sizes.size(), 3u);
  const auto room = [](int side) {
    return static_cast<int32_t>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) +
           side * side * 4;
  };
  EXPECT_EQ(sizes[0], room(64));
  EXPECT_EQ(sizes[1], room(1));
  EXPECT_EQ(sizes[2], room(256));
}

// A format as the producer fixes it.
const spa_pod* fixedFormat(uint8_t* buffer, uint32_t size, spa_video_format format, bool modifier) {
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, size);
  spa_video_info_raw info{};
  info.format = format;
  info.size = spa_rectangle{1280, 720};
  if (modifier) info.flags = SPA_VIDEO_FLAG_MODIFIER;  // DRM_FORMAT_MOD_LINEAR is 0
  return spa_format_video_raw_build(&b, SPA_PARAM_Format, &info);
}

TEST(StreamParams, ParsedFormatTellsDmaBufsFromSharedMemory) {
  uint8_t buffer[1024];
  raze_pw_format f{};
  ASSERT_EQ(
      raze_pw_parse_format(fixedFormat(buffer, sizeof buffer, SPA_VIDEO_FORMAT_BGRx, true), &f), 1);
  EXPECT_EQ(f.width, 1280u);
  EXPECT_EQ(f.height, 720u);
  EXPECT_EQ(f.has_modifier, 1);
  EXPECT_EQ(f.modifier, RAZE_DRM_FORMAT_MOD_LINEAR);
  ASSERT_EQ(
      raze_pw_parse_format(fixedFormat(buffer, sizeof buffer, SPA_VIDEO_FORMAT_BGRA, false), &f),
      1);
  EXPECT_EQ(f.has_modifier, 0);
  EXPECT_EQ(
      raze_pw_parse_format(fixedFormat(buffer, sizeof buffer, SPA_VIDEO_FORMAT_RGBA, false), &f),
      0);
}

// A memfd holding `bytes`, or -1.
int memfdWith(const std::vector<uint8_t>& bytes) {
  const int fd = memfd_create("raze-test", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(BufferRead, DmaBufIsMappedAndReadFromTheChunksOffsetAndStride) {
  // 6x3 pixels, rows 32 bytes apart, from byte 100 on; each pixel's bytes tell its place.
  constexpr uint32_t kWidth = 6, kHeight = 3, kStride = 32, kOffset = 100;
  std::vector<uint8_t> bytes(kOffset + kStride * kHeight + 20, 0xee);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &bytes[kOffset + y * kStride + x * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 0x80;
      p[3] = 0xff;
    }
  }
  const int fd = memfdWith(bytes);
  ASSERT_GE(fd, 0);
  spa_chunk chunk{kOffset, kStride * kHeight, static_cast<int32_t>(kStride), 0};
  spa_data d{};
  d.type = SPA_DATA_DmaBuf;
  d.fd = fd;
  d.maxsize = static_cast<uint32_t>(bytes.size());
  d.chunk = &chunk;
  {
    auto mapping = DmaBufMapping::map(d);
    ASSERT_TRUE(mapping);
    const DmaBufRead reading(fd);
    EXPECT_FALSE(reading.synced());  // a memfd is no DMA-BUF: read as it is
    const auto pixels = picturePixels(d, mapping->data(), kWidth, kHeight);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(pixels->dmaBuf);
    EXPECT_EQ(pixels->width, 6);
    EXPECT_EQ(pixels->stride, 32);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = pixels->bgrx + y * kStride + x * 4;
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y);
        EXPECT_EQ(p[2], 0x80);
      }
    }
    // A chunk that would read past the data, an empty one, a corrupted one: no picture.
    EXPECT_FALSE(picturePixels(d, mapping->data(), kWidth, kHeight + 2));
    chunk.size = 0;
    EXPECT_FALSE(picturePixels(d, mapping->data(), kWidth, kHeight));
    chunk.size = kStride * kHeight;
    chunk.flags = SPA_CHUNK_FLAG_CORRUPTED;
    EXPECT_FALSE(picturePixels(d, mapping->data(), kWidth, kHeight));
  }
  // The map offset counts from the start of the file.
  chunk = spa_chunk{0, kStride * kHeight, static_cast<int32_t>(kStride), 0};
  d.mapoffset = kOffset;
  d.maxsize = static_cast<uint32_t>(bytes.size()) - kOffset;
  auto mapping = DmaBufMapping::map(d);
  ASSERT_TRUE(mapping);
  const auto pixels = picturePixels(d, mapping->data(), kWidth, kHeight);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->bgrx[kStride + 5 * 4], 5);
  EXPECT_EQ(pixels->bgrx[kStride + 5 * 4 + 1], 1);
  // Packed rows when the chunk gives no stride.
  chunk.stride = 0;
  EXPECT_EQ(picturePixels(d, mapping->data(), kWidth, kHeight)->stride, 24);
  close(fd);
  d.fd = -1;
  EXPECT_FALSE(DmaBufMapping::map(d));
}

// A buffer whose only metadata is a cursor's, with a bitmap of `w` x `h` pixels of `format`
// (each pixel's four bytes from `pixel`) unless `w` is negative.
struct CursorBuffer {
  std::vector<uint64_t> storage;  // 8-byte aligned, as PipeWire's
  spa_meta meta{};
  spa_buffer buffer{};

  CursorBuffer(uint32_t id, int x, int y, int hotX, int hotY, int w, int h, uint32_t format,
               const uint8_t pixel[4]) {
    const size_t bitmapAt = sizeof(spa_meta_cursor);
    const size_t pixelsAt = sizeof(spa_meta_bitmap);
    const int stride = std::max(w, 0) * 4 + 8;  // padded rows
    const size_t size = bitmapAt + pixelsAt + static_cast<size_t>(stride) * std::max(h, 0);
    storage.assign((size + 7) / 8, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
    spa_meta_cursor cursor{};
    cursor.id = id;
    cursor.position = spa_point{x, y};
    cursor.hotspot = spa_point{hotX, hotY};
    cursor.bitmap_offset = w < 0 ? 0 : static_cast<uint32_t>(bitmapAt);
    std::memcpy(bytes, &cursor, sizeof cursor);
    if (w >= 0) {
      spa_meta_bitmap bitmap{};
      bitmap.format = format;
      bitmap.size = spa_rectangle{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
      bitmap.stride = stride;
      bitmap.offset = w == 0 ? 0 : static_cast<uint32_t>(pixelsAt);
      std::memcpy(bytes + bitmapAt, &bitmap, sizeof bitmap);
      for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
          std::memcpy(bytes + bitmapAt + pixelsAt + row * stride + col * 4, pixel, 4);
        }
      }
    }
    meta = spa_meta{SPA_META_Cursor, static_cast<uint32_t>(size), bytes};
    buffer.n_metas = 1;
    buffer.metas = &meta;
  }
};

TEST(BufferRead, CursorMetaGivesPlaceHotSpotAndStraightRgba) {
  // Premultiplied: red at half opacity.
  const uint8_t rgba[4] = {0x80, 0x00, 0x00, 0x80};
  CursorBuffer b(7, 300, 200, 3, 4, 2, 3, SPA_VIDEO_FORMAT_RGBA, rgba);
  auto update = readCursorMeta(b.buffer);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->visible);
  EXPECT_EQ(update->x, 300);
  EXPECT_EQ(update->y, 200);
  ASSERT_TRUE(update->shape);
  EXPECT_EQ(update->shape->width, 2);
  EXPECT_EQ(update->shape->height, 3);
  EXPECT_EQ(update->shape->hotX, 3);
  EXPECT_EQ(update->shape->hotY, 4);
  ASSERT_EQ(update->shape->rgba.size(), 2u * 3 * 4);
  EXPECT_EQ(update->shape->rgba[0], 0xff);
  EXPECT_EQ(update->shape->rgba[1], 0);
  EXPECT_EQ(update->shape->rgba[3], 0x80);
  // The same in B, G, R, A order.
  const uint8_t bgra[4] = {0x00, 0x00, 0x80, 0x80};
  CursorBuffer c(7, 1, 2, 0, 0, 1, 1, SPA_VIDEO_FORMAT_BGRA, bgra);
  update = readCursorMeta(c.buffer);
  ASSERT_TRUE(update && update->shape);
  EXPECT_EQ(update->shape->rgba, (std::vector<uint8_t>{0xff, 0, 0, 0x80}));
}

TEST(BufferRead, CursorMetaWithoutPointerOrShape) {
  const uint8_t pixel[4] = {1, 2, 3, 4};
  // Id 0: no pointer on the stream.
  auto update =
      readCursorMeta(CursorBuffer(0, 5, 5, 0, 0, 2, 2, SPA_VIDEO_FORMAT_RGBA, pixel).buffer);
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->visible);
  EXPECT_FALSE(update->shape);
  // No bitmap, or one of format 0: the place only, the shape as it was.
  update = readCursorMeta(CursorBuffer(1, 5, 6, 0, 0, -1, 0, 0, pixel).buffer);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->visible);
  EXPECT_EQ(update->y, 6);
  EXPECT_FALSE(update->shape);
  EXPECT_FALSE(readCursorMeta(CursorBuffer(1, 5, 6, 0, 0, 2, 2, 0, pixel).buffer)->shape);
  // An empty bitmap: the pointer shows nothing, one transparent pixel.
  update = readCursorMeta(CursorBuffer(1, 5, 6, 0, 0, 0, 0, SPA_VIDEO_FORMAT_RGBA, pixel).buffer);
  ASSERT_TRUE(update && update->shape);
  EXPECT_EQ(update->shape->width, 1);
  EXPECT_EQ(update->shape->rgba, std::vector<uint8_t>(4, 0));
  // A bitmap that passes the end of the metadata, or of a format not known, is left out.
  CursorBuffer cut(1, 5, 6, 0, 0, 4, 4, SPA_VIDEO_FORMAT_RGBA, pixel);
  cut.meta.size -= 8 + 1;  // the last row's padding and one byte of it
  update = readCursorMeta(cut.buffer);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->visible);
  EXPECT_FALSE(update->shape);
  EXPECT_FALSE(
      readCursorMeta(CursorBuffer(1, 5, 6, 0, 0, 2, 2, SPA_VIDEO_FORMAT_NV12, pixel).buffer)
          ->shape);
  // No cursor metadata at all, or too little room for it.
  spa_buffer none{};
  EXPECT_FALSE(readCursorMeta(none));
  cut.meta.size = sizeof(spa_meta_cursor) - 1;
  EXPECT_FALSE(readCursorMeta(cut.buffer));
}

TEST(StreamPointer, PlaceIsMappedIntoTheDisplaysBoundsAndTheNewestStreamCounts) {
  StreamPointers pointers;
  EXPECT_FALSE(pointers.position());
  EXPECT_FALSE(pointers.image());
  // A 2x scaled display right of another: its stream has twice its layout size in pixels.
  auto right = pointers.add(Rect{1920, 0, 1280, 720});
  auto left = pointers.add(Rect{0, 0, 1920, 1080});
  CursorUpdate update;
  update.visible = true;
  update.x = 1000;
  update.y = 500;
  update.shape = CursorImage{2, 2, 1, 1, std::vector<uint8_t>(16, 9)};
  right->update(update, 2560, 1440);
  auto at = pointers.position();
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 1920 + 500);
  EXPECT_DOUBLE_EQ(at->y, 250);
  ASSERT_TRUE(pointers.image());
  EXPECT_EQ(pointers.image()->hotX, 1);
  // It leaves that display for the other: the other's report counts, with no shape yet.
  update.visible = false;
  update.shape.reset();
  right->update(update, 2560, 1440);
  EXPECT_FALSE(pointers.position());  // the platform falls back to its own moves
  update.visible = true;
  update.x = 10;
  update.y = 20;
  left->update(update, 1920, 1080);
  at = pointers.position();
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 10);
  EXPECT_DOUBLE_EQ(at->y, 20);
  EXPECT_FALSE(pointers.image());
  // A stream that ends counts no more.
  left.reset();
  EXPECT_FALSE(pointers.position());
  EXPECT_TRUE(pointers.image());  // the right one's shape, seen last before
}

TEST(CursorMode, MetadataWhereOfferedThenEmbeddedThenHidden) {
  EXPECT_EQ(chosenCursorMode(1 | 2 | 4), 4u);
  EXPECT_EQ(chosenCursorMode(1 | 2), 2u);
  EXPECT_EQ(chosenCursorMode(1), 1u);
  EXPECT_EQ(chosenCursorMode(0), 0u);
}

// `w` x `h` BGRx pixels all of one grey.
std::vector<uint8_t> grey(int w, int h, uint8_t level) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, level);
  return pixels;
}

uint8_t lumaAt(const media::Nv12View& v, int x, int y) { return v.y[y * v.yStride + x]; }

TEST(Nv12Pictures, ConvertedOnPutHandedOverAgainWithoutChangeAndResized) {
  Nv12Pictures pictures(8, 4);
  std::atomic<bool> stop{false};
  EXPECT_FALSE(pictures.waitFresh(std::chrono::nanoseconds(0), stop));
  int calls = 0;
  // Black before any picture.
  pictures.handOver([&](const media::Nv12View& v, uint64_t, bool fresh) {
    ++calls;
    EXPECT_FALSE(fresh);
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(lumaAt(v, 3, 2), 16);
    EXPECT_EQ(v.uv[0], 128);
  });
  // A white picture twice the size, scaled on the way.
  const auto white = grey(16, 8, 255);
  pictures.put(media::BgraView{white.data(), 16, 8, 16 * 4}, 1234);
  EXPECT_TRUE(pictures.waitFresh(std::chrono::nanoseconds(0), stop));
  pictures.handOver([&](const media::Nv12View& v, uint64_t arrivedUs, bool fresh) {
    ++calls;
    EXPECT_TRUE(fresh);
    EXPECT_EQ(arrivedUs, 1234u);
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(v.height, 4);
    EXPECT_EQ(lumaAt(v, 7, 3), 235);  // video-range white
  });
  // The same picture again: not fresh, nothing converted.
  pictures.handOver([&](const media::Nv12View& v, uint64_t, bool fresh) {
    ++calls;
    EXPECT_FALSE(fresh);
    EXPECT_EQ(lumaAt(v, 0, 0), 235);
  });
  // A new size: black at it until a picture is put at it.
  pictures.resize(4, 2);
  pictures.handOver([&](const media::Nv12View& v, uint64_t, bool fresh) {
    ++calls;
    EXPECT_FALSE(fresh);
    EXPECT_EQ(v.width, 4);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(lumaAt(v, 1, 1), 16);
  });
  pictures.put(media::BgraView{white.data(), 16, 8, 16 * 4}, 99);
  pictures.handOver([&](const media::Nv12View& v, uint64_t, bool fresh) {
    ++calls;
    EXPECT_TRUE(fresh);
    EXPECT_EQ(v.width, 4);
    EXPECT_EQ(lumaAt(v, 3, 1), 235);
  });
  EXPECT_EQ(calls, 5);
  stop.store(true);
  EXPECT_FALSE(pictures.waitFresh(std::chrono::seconds(10), stop));  // at once
}

TEST(Nv12Pictures, APutWaitsForTheHandOverUnderWay) {
  Nv12Pictures pictures(4, 2);
  const auto white = grey(4, 2, 255);
  std::atomic<bool> putDone{false};
  std::thread converter;
  pictures.handOver([&](const media::Nv12View& v, uint64_t, bool) {
    converter = std::thread([&] {
      pictures.put(media::BgraView{white.data(), 4, 2, 16}, 5);
      putDone.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The picture handed over stays as it was while the call lasts.
    EXPECT_FALSE(putDone.load());
    EXPECT_EQ(lumaAt(v, 0, 0), 16);
  });
  converter.join();
  EXPECT_TRUE(putDone.load());
  pictures.handOver([](const media::Nv12View& v, uint64_t arrivedUs, bool fresh) {
    EXPECT_TRUE(fresh);
    EXPECT_EQ(arrivedUs, 5u);
    EXPECT_EQ(lumaAt(v, 0, 0), 235);
  });
}

}  // namespace
}  // namespace raze::platform::wayland
