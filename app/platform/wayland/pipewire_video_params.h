#pragma once
/* The SPA parameters of the screen stream, built in C: SPA's builders are macros made of C
 * compound literals. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct spa_pod;

/* DRM_FORMAT_MOD_LINEAR of drm_fourcc.h: rows one after the other, as a CPU mapping reads them. */
#define RAZE_DRM_FORMAT_MOD_LINEAR 0ULL

/* The formats taken, best first: raw video of 32-bit pixels with bytes B, G, R, X (or A), any
 * size and rate, once in DMA-BUFs of linear layout (a modifier, mandatory, that the producer
 * fixes) and once in shared memory (no modifier). Built into `buffer`; returns how many of
 * `params` (at most `max`) were filled, 0 when `buffer` is too small. */
uint32_t raze_pw_format_params(uint8_t* buffer, uint32_t size, const struct spa_pod** params,
                               uint32_t max);
/* The buffers taken once a format is agreed: shared memory (a file or a pointer), and DMA-BUFs
 * as well when `dmabuf` (the agreed format has a modifier). */
const struct spa_pod* raze_pw_buffers_param(uint8_t* buffer, uint32_t size, int dmabuf);
/* The cursor metadata asked for beside each picture: room for a bitmap of 64x64 pixels by
 * default, from 1x1 to 256x256. */
const struct spa_pod* raze_pw_cursor_meta_param(uint8_t* buffer, uint32_t size);

struct raze_pw_format {
  uint32_t width;
  uint32_t height;
  uint32_t format;   /* SPA_VIDEO_FORMAT_BGRx or _BGRA */
  int has_modifier;  /* the format is of DMA-BUFs */
  uint64_t modifier; /* when it has one and it is fixed */
};
/* 1 when `param` is a raw video format of 32-bit B, G, R, X/A pixels, described in `out`. */
int raze_pw_parse_format(const struct spa_pod* param, struct raze_pw_format* out);

#ifdef __cplusplus
}
#endif
