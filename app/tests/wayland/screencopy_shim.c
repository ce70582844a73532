/* Test-only preload for the portal's wlroots backend on a compositor without a GPU.
 *
 * The backend refuses to start a screencast unless the compositor offers a DMA-BUF format for
 * its screen copies, which a software-rendered compositor never does. This library repeats each
 * shared-memory format event of a screen-copy frame as a DMA-BUF format event with the same
 * format. With no DMA-BUF global there are no modifiers to allocate with, so the backend still
 * negotiates and copies shared memory. Never for real desktops: only scripts/with-wayland.sh
 * loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);
const void* wl_proxy_get_listener(struct wl_proxy* proxy);

typedef void (*any_fn)(void);
typedef int (*add_listener_fn)(struct wl_proxy*, void (**)(void), void*);
typedef void (*buffer_fn)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*dmabuf_fn)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);

/* The frame's events in protocol order: buffer, flags, ready, failed, damage, linux_dmabuf,
 * buffer_done. */
enum { kEvents = 7, kBuffer = 0, kDmabuf = 5 };

/* The table handed to libwayland first, so that the listener pointer leads back to the
 * backend's own handlers. Frames live for one copy each, a few at a time: a ring suffices. */
struct wrapped {
  any_fn events[kEvents];
  any_fn original[kEvents];
};
enum { kSlots = 256 };
static struct wrapped slots[kSlots];
static unsigned next_slot;

static uint32_t drm_format(uint32_t shm_format) {
  /* wl_shm names its two oldest formats 0 and 1; the others are DRM fourcc codes already. */
  if (shm_format == 0) return 0x34325241; /* AR24 */
  if (shm_format == 1) return 0x34325258; /* XR24 */
  return shm_format;
}

static void on_buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width,
                      uint32_t height, uint32_t stride) {
  const struct wrapped* w = (const struct wrapped*)wl_proxy_get_listener(frame);
  if (w->original[kBuffer] != NULL) {
    ((buffer_fn)w->original[kBuffer])(data, frame, format, width, height, stride);
  }
  if (w->original[kDmabuf] != NULL) {
    ((dmabuf_fn)w->original[kDmabuf])(data, frame, drm_format(format), width, height);
  }
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static add_listener_fn real;
  if (real == NULL) {
    /* POSIX's way to turn dlsym's object pointer into a function pointer. */
    void* symbol = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    memcpy(&real, &symbol, sizeof real);
  }
  if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0) {
    return real(proxy, implementation, data);
  }
  struct wrapped* w = &slots[next_slot++ % kSlots];
  memcpy(w->original, implementation, sizeof w->original);
  memcpy(w->events, implementation, sizeof w->events);
  w->events[kBuffer] = (any_fn)on_buffer;
  return real(proxy, w->events, data);
}
