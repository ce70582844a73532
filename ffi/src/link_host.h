/* The host engine's C interface. Every function accepts a null handle and then does nothing
 * and returns its zero value (link_next_event returns -1). Texts are NUL-terminated UTF-8;
 * null counts as empty, invalid sequences become U+FFFD. Texts written to caller buffers are
 * cut at a character boundary and NUL-ended. No caller pointer is kept after a call returns.
 * Any thread may call, concurrently; link_host_free must be the last call on a handle. */
#ifndef MIRETHAL_LINK_HOST_H
#define MIRETHAL_LINK_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define LINK_API __attribute__((visibility("default")))
#else
#define LINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LinkHost LinkHost;

/* Event kinds of LinkEvent.kind. */
enum {
  LINK_EVENT_CONNECTED = 1,
  LINK_EVENT_DISCONNECTED = 2,
  LINK_EVENT_KEY = 3,
  LINK_EVENT_POINTER_ABSOLUTE = 4,
  LINK_EVENT_POINTER_RELATIVE = 5,
  LINK_EVENT_BUTTON = 6,
  LINK_EVENT_WHEEL = 7,
  LINK_EVENT_TEXT = 8,
  LINK_EVENT_OPTION = 9,
  LINK_EVENT_PAIRING_REQUEST = 10,
  LINK_EVENT_KEY_FRAME_REQUEST = 11,
  LINK_EVENT_OTHER_VERSION = 12,
  LINK_EVENT_FRIENDS_CHANGED = 13
};

typedef struct LinkEvent {
  int32_t kind, stream, a, b, reserved;
  uint32_t code;
  uint8_t pairing_id[4];
  char text[1024];
} LinkEvent; /* 1052 bytes */

typedef struct LinkRate {
  uint32_t kbps, fps, fec, changed;
} LinkRate; /* 16 bytes */

typedef struct LinkPlan {
  uint32_t count, kbps, fps, fec;
  uint8_t key;
} LinkPlan; /* 17 bytes written */

/* The host-info query: called on the engine's receive thread with the headset's hello record;
 * writes the host description into out (cap is 8192) and returns the bytes written. */
typedef intptr_t (*link_ask_fn)(void *ctx, const char *query, char *out, intptr_t cap);

LINK_API LinkHost *link_host_start(uint16_t port, const char *support_dir, link_ask_fn ask,
                                   void *ctx);
/* Why the last link_host_start on the calling thread gave no host (LINK_START_OK after one that
 * did). */
enum {
  LINK_START_OK = 0,
  LINK_START_PORT_TAKEN = 1,        /* another program has the port */
  LINK_START_FOLDER_UNWRITABLE = 2, /* the support folder or a file in it cannot be written */
  LINK_START_KEY_UNREADABLE = 3,    /* host.key is there but cannot be read (a folder, say) */
  LINK_START_NETWORK = 4            /* no socket for another reason */
};
LINK_API int32_t link_start_failure(void);
/* 1 when this start found host.key damaged: the damaged file was kept beside it, named in
 * kept_as (cap bytes; may be null), and a new identity made, so paired headsets must pair
 * again. 0 otherwise. */
LINK_API int32_t link_key_replaced(LinkHost *h, char *kept_as, int32_t cap);
LINK_API void link_host_free(LinkHost *h);
/* 1: an event was written; 0: none within wait_ms; -1: engine gone or a null argument. */
LINK_API int32_t link_next_event(LinkHost *h, int32_t wait_ms, LinkEvent *ev);
LINK_API uint64_t link_now_us(void);
LINK_API void link_disconnect(LinkHost *h);
LINK_API void link_restart_session(LinkHost *h, const char *reason);
/* Like link_restart_session, but the headset is told at once (byes) rather than finding out
 * by its own timeout: for a session whose picture cannot go on, such as a shown display that
 * went away. */
LINK_API void link_end_session(LinkHost *h, const char *reason);
LINK_API void link_set_name(LinkHost *h, const char *name);
LINK_API int64_t link_kv_num(const char *record, const char *key, int64_t fallback);

/* Pairing: 0 seconds closes the window. pairing_id points to the 4 bytes of the request. */
LINK_API void link_open_pairing(LinkHost *h, uint32_t seconds);
LINK_API int32_t link_pairing_open(LinkHost *h);
/* 1 when an accepted headset was paired and stored; -1 when it could not be stored in
 * paired.txt, in which case it was refused (and told so); 0 for a refusal or an unknown id. */
LINK_API int32_t link_pair_answer(LinkHost *h, const uint8_t *pairing_id, int32_t accept);
/* Paired headsets: buffers of 65, 128 and 16 bytes; a null buffer is skipped. */
LINK_API int32_t link_paired_count(LinkHost *h);
LINK_API int32_t link_paired_get(LinkHost *h, int32_t index, char *key65, char *name128,
                                 char *date16);
LINK_API void link_forget(LinkHost *h, const char *key);

/* Video. */
LINK_API void link_rate(LinkHost *h, int32_t stream, LinkRate *out);
LINK_API uint64_t link_send_frame(LinkHost *h, uint32_t stream, uint32_t frame, uint32_t key,
                                  uint64_t capture_us, const uint8_t *data, size_t len);
LINK_API int32_t link_frame_whole(LinkHost *h, int32_t stream, uint32_t frame);

/* Sound, cursor, colours and text focus. */
LINK_API void link_send_colors(LinkHost *h, uint32_t stream, uint32_t width, uint32_t height,
                               const uint8_t *rgb, size_t len);
LINK_API void link_send_cursor(LinkHost *h, uint32_t stream, int32_t x, int32_t y, int32_t visible,
                               int32_t shape);
LINK_API void link_set_cursor_shape(LinkHost *h, int32_t shape, int32_t width, int32_t height,
                                    int32_t hot_x, int32_t hot_y, const uint8_t *rgba, size_t len);
LINK_API void link_send_text_focus(LinkHost *h, int32_t focused);
LINK_API void link_send_audio(LinkHost *h, const float *samples, size_t frames,
                              uint64_t capture_us);

/* Friends. Sharing with friends is on between link_enable_guests and link_disable_guests; a
 * null or empty codec means "hevc". link_send_guest_frame never waits: 0 when no friend
 * watches or the queue is full. */
LINK_API void link_guest_plan(LinkHost *h, LinkPlan *out);
LINK_API int32_t link_send_guest_frame(LinkHost *h, int32_t frame, uint32_t key,
                                       uint64_t capture_us, const uint8_t *data, size_t len);
LINK_API void link_end_guests(LinkHost *h);
LINK_API void link_enable_guests(LinkHost *h, const char *codec, uint32_t width, uint32_t height,
                                 uint32_t fps, uint32_t kbps, uint32_t ir, int32_t audio);
LINK_API void link_disable_guests(LinkHost *h);

#ifdef __cplusplus
}
#endif

#endif /* MIRETHAL_LINK_HOST_H */
