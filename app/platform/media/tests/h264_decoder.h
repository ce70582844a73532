#pragma once
// The headset's side in the encoder tests: libavcodec's H.264 decoder, one access unit in, the
// picture out at once, and a look at the units of an Annex B stream.

#include <cstdint>
#include <optional>
#include <vector>

#include "av_handles.h"

namespace raze::platform::media {

// NAL unit types of an Annex B access unit, in order; empty when a unit does not begin with a
// four-byte start code.
inline std::vector<int> nalTypes(const std::vector<uint8_t>& b) {
  if (b.size() < 5 || b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 1) return {};
  std::vector<int> types;
  // Emulation prevention keeps 00 00 01 out of the units themselves.
  for (size_t i = 1; i + 3 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      if (b[i - 1] != 0) return {};
      types.push_back(b[i + 3] & 0x1f);
      i += 2;
    }
  }
  return types;
}

class H264Decoder {
 public:
  H264Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_.reset(avcodec_alloc_context3(codec));
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_count = 1;
    avcodec_open2(context_.get(), codec, nullptr);
  }

  // The picture of one access unit, or none when the decoder gave nothing.
  const AVFrame* decode(const std::vector<uint8_t>& unit) {
    PacketPtr packet(av_packet_alloc());
    packet->data = const_cast<uint8_t*>(unit.data());
    packet->size = static_cast<int>(unit.size());
    if (avcodec_send_packet(context_.get(), packet.get()) < 0) return nullptr;
    if (avcodec_receive_frame(context_.get(), frame_.get()) < 0) return nullptr;
    return frame_.get();
  }
  const AVCodecContext& context() const { return *context_; }

 private:
  ContextPtr context_;
  FramePtr frame_{av_frame_alloc()};
};

}  // namespace raze::platform::media
