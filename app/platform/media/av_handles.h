/*
 * Pairs libavcodec objects with their release functions, so that leaving a scope or resetting a
 * pointer frees them. The functions take the address of a pointer and null it; here that is just
 * the deleter's own copy.
 */
#pragma once
// libavcodec's objects, each freed by its own function, held by unique_ptr.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

namespace raze::platform::media {

// Drops one reference; the data goes with the last.
struct BufferUnref {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
struct ContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;
using ContextPtr = std::unique_ptr<AVCodecContext, ContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

}  // namespace raze::platform::media
