#pragma once
/* The SPA parameters of the screen stream, built in C: SPA's builders are macros made of C
 * compound literals. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct spa_pod;

/* The formats taken: raw video, 32-bit pixels with bytes B, G, R, X (or A), any size and rate.
 * Built into `buffer`; null when it is too small. */
const struct spa_pod* raze_pw_format_param(uint8_t* buffer, uint32_t size);
/* The buffers taken once a format is agreed: shared memory (a file or a pointer). */
const struct spa_pod* raze_pw_buffers_param(uint8_t* buffer, uint32_t size);
/* 1 when `param` is a raw video format of 32-bit B, G, R, X/A pixels; its size then. */
int raze_pw_parse_format(const struct spa_pod* param, uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif
