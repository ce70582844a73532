// The scene: a window over the monitor repainted about 60 times a second with one MIT-SHM put (so a
// grab never sees half a picture), each picture carrying its number in a bar of cells at its
// top left; the time of each change is stamped on CLOCK_MONOTONIC once XSync (a round trip)
// says the server has it.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glass.h"

namespace raze::bench::glass {
namespace {

void sleepUntilNs(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

// Pictures are copied out of a texture made once, so that painting one takes a few
// milliseconds even at 3840x2160 and the scene keeps its rate (computing every pixel anew took
// longer than an interval at 1080p on a busy machine).
// Full motion: a texture of boxes and noise over a gradient, moving 7 pixels right and 5 down a
// frame, every pixel changing every frame; it repeats every 2048 pixels both ways. Scrolling
// text: lines of word-like strokes over a white page moving up 4 pixels a frame; the page
// repeats every 64 lines.
constexpr int kTextureSide = 2048;
constexpr int kLine = 24;
constexpr int kPageLines = 64;

std::vector<uint32_t> makeTexture(int w, bool scroll, const std::vector<uint32_t>& noise) {
  if (scroll) {
    std::vector<uint32_t> page(static_cast<size_t>(w) * kLine * kPageLines);
    for (int y = 0; y < kLine * kPageLines; ++y) {
      const int line = y / kLine, inLine = y % kLine;
      for (int x = 0; x < w; ++x) {
        const uint32_t r = noise[static_cast<size_t>((line * 977 + x / 9) & 65535)];
        const bool ink = inLine >= 6 && inLine < 18 && x > 80 && x < w - 80 && (r & 7) != 0 &&
                         ((x % 9) < 2 || ((inLine == 6 || inLine == 17) && (r & 8) != 0));
        page[static_cast<size_t>(y) * w + x] = ink ? 0x202020 : 0xfafafa;
      }
    }
    return page;
  }
  std::vector<uint32_t> texture(static_cast<size_t>(kTextureSide) * kTextureSide);
  for (int v = 0; v < kTextureSide; ++v) {
    for (int u = 0; u < kTextureSide; ++u) {
      const uint32_t r = noise[static_cast<size_t>(((v >> 3) * 256 + (u >> 3)) & 65535)];
      const uint32_t g = static_cast<uint32_t>(u & 255);
      texture[static_cast<size_t>(v) * kTextureSide + u] =
          ((r & 3) == 0) ? (r & 0xffffff) : (g << 16 | (v & 255) << 8 | (r & 0x3f));
    }
  }
  return texture;
}

void paint(uint32_t* px, int w, int h, int n, bool scroll, const std::vector<uint32_t>& texture) {
  if (scroll) {
    const int rows = kLine * kPageLines;
    for (int y = 0; y < h; ++y) {
      std::memcpy(px + static_cast<size_t>(y) * w,
                  texture.data() + static_cast<size_t>((y + n * 4) % rows) * w,
                  static_cast<size_t>(w) * 4);
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint32_t* from =
        texture.data() + static_cast<size_t>((y + n * 5) % kTextureSide) * kTextureSide;
    uint32_t* row = px + static_cast<size_t>(y) * w;
    for (int x = 0, u = (n * 7) % kTextureSide; x < w; u = 0) {
      const int run = std::min(w - x, kTextureSide - u);
      std::memcpy(row + x, from + u, static_cast<size_t>(run) * 4);
      x += run;
    }
  }
}

}  // namespace

void drawMark(uint32_t* px, int w, uint32_t n) {
  const uint32_t code = (n & 0xffff) | ((~n & 0xffff) << 16);
  for (int bit = 0; bit < kMarkBits; ++bit) {
    const uint32_t colour = ((code >> bit) & 1) != 0 ? 0xffffff : 0x000000;
    for (int y = kMarkTop; y < kMarkTop + kMarkCell; ++y) {
      for (int x = 0; x < kMarkCell; ++x) {
        px[static_cast<size_t>(y) * w + kMarkLeft + bit * kMarkCell + x] = colour;
      }
    }
  }
}

int runScene(int x, int y, int w, int h, bool scroll, double seconds, const char* stampsPath,
             double hz) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) return std::fprintf(stderr, "scene: no display\n"), 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {0, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  auto* px = static_cast<uint32_t*>(shmat(id, nullptr, 0));
  shmctl(id, IPC_RMID, nullptr);
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_shm_attach(c, seg, static_cast<uint32_t>(id), 0);
  std::vector<uint32_t> noise(65536);
  uint32_t s = 12345;
  for (auto& v : noise) v = (s = s * 1664525 + 1013904223) >> 8;
  const std::vector<uint32_t> texture = makeTexture(w, scroll, noise);

  std::vector<std::pair<uint32_t, uint64_t>> stamps;
  const int64_t start = monotonicUs() * 1000;
  const int frames = static_cast<int>(seconds * hz);
  for (int n = 1; n <= frames; ++n) {
    paint(px, w, h, n, scroll, texture);
    drawMark(px, w, static_cast<uint32_t>(n));
    sleepUntilNs(start + static_cast<int64_t>(n * 1e9 / hz));
    xcb_shm_put_image(c, window, gc, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0,
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, screen->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // XSync
    stamps.emplace_back(static_cast<uint32_t>(n), monotonicUs());
  }
  std::FILE* f = std::fopen(stampsPath, "w");
  if (f == nullptr) return std::fprintf(stderr, "scene: cannot write %s\n", stampsPath), 1;
  for (const auto& [n, us] : stamps)
    std::fprintf(f, "%u,%llu\n", n, static_cast<unsigned long long>(us));
  std::fclose(f);
  xcb_shm_detach(c, seg);
  shmdt(px);
  xcb_disconnect(c);
  return 0;
}

}  // namespace raze::bench::glass
