#include "pipewire_video_params.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

/* The room of a cursor's metadata with a bitmap of w x h 32-bit pixels. */
#define CURSOR_META_SIZE(w, h) \
  ((int32_t)(sizeof(struct spa_meta_cursor) + sizeof(struct spa_meta_bitmap) + (w) * (h)*4))

/* One EnumFormat; with the modifier property when `linear`. */
static const struct spa_pod* format_param(struct spa_pod_builder* b, int linear) {
  struct spa_pod_frame object;
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(
      b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size,
      SPA_POD_CHOICE_RANGE_Rectangle(&SPA_RECTANGLE(1920, 1080), &SPA_RECTANGLE(2, 2),
                                     &SPA_RECTANGLE(8192, 8192)),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(60, 1), &SPA_FRACTION(0, 1),
                                    &SPA_FRACTION(240, 1)),
      0);
  if (linear) {
    /* As PipeWire's DMA-BUF negotiation asks: an enum of the modifiers taken (the first is the
     * default), mandatory, left for the producer to fix when it allocates. */
    struct spa_pod_frame choice;
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier,
                         SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_long(b, (int64_t)RAZE_DRM_FORMAT_MOD_LINEAR);
    spa_pod_builder_long(b, (int64_t)RAZE_DRM_FORMAT_MOD_LINEAR);
    spa_pod_builder_pop(b, &choice);
  }
  return (const struct spa_pod*)spa_pod_builder_pop(b, &object);
}

uint32_t raze_pw_format_params(uint8_t* buffer, uint32_t size, const struct spa_pod** params,
                               uint32_t max) {
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, size);
  if (max < 2) return 0;
  params[0] = format_param(&b, 1);
  params[1] = format_param(&b, 0);
  /* The builder answers null (or a pod past its end) once the buffer is full. */
  if (params[0] == NULL || params[1] == NULL || b.state.offset > size) return 0;
  return 2;
}

const struct spa_pod* raze_pw_buffers_param(uint8_t* buffer, uint32_t size, int dmabuf) {
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, size);
  int types = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
  if (dmabuf) types |= 1 << SPA_DATA_DmaBuf;
  return (const struct spa_pod*)spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int(types));
}

const struct spa_pod* raze_pw_cursor_meta_param(uint8_t* buffer, uint32_t size) {
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, size);
  // PipeWire's size macro multiplies in int; these sizes are far from its limit.
  // NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result)
  return (const struct spa_pod*)spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(CURSOR_META_SIZE(64, 64), CURSOR_META_SIZE(1, 1),
                               CURSOR_META_SIZE(256, 256)));
  // NOLINTEND(bugprone-implicit-widening-of-multiplication-result)
}

int raze_pw_parse_format(const struct spa_pod* param, struct raze_pw_format* out) {
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0) return 0;
  if (mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) return 0;
  struct spa_video_info_raw info;
  spa_zero(info);
  if (spa_format_video_raw_parse(param, &info) < 0) return 0;
  if (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA) return 0;
  out->width = info.size.width;
  out->height = info.size.height;
  out->format = info.format;
  out->has_modifier = spa_pod_find_prop(param, NULL, SPA_FORMAT_VIDEO_modifier) != NULL;
  out->modifier = out->has_modifier ? info.modifier : 0;
  return 1;
}
