#include "sound/encoder.h"

#include <opus/opus.h>

#include <algorithm>
#include <limits>
#include <string>

namespace raze {
namespace {

Error opus_error(const char* what, int code) {
  return Error{code, std::string("opus: ") + what + ": " + opus_strerror(code)};
}

}  // namespace

void Encoder::Destroy::operator()(OpusEncoder* enc) const { opus_encoder_destroy(enc); }

Result<Encoder> Encoder::create(uint32_t kbps) {
  int err = OPUS_OK;
  OpusEncoder* raw =
      opus_encoder_create(kSampleRate, kChannels, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &err);
  if (raw == nullptr || err != OPUS_OK) {
    if (raw != nullptr) opus_encoder_destroy(raw);
    return opus_error("create", err != OPUS_OK ? err : OPUS_ALLOC_FAIL);
  }
  Encoder enc(raw);
  // kbit/s beyond what an int holds would wrap; libopus caps large rates itself.
  const auto bps = static_cast<opus_int32>(std::min<uint64_t>(
      uint64_t{kbps} * 1000u, static_cast<uint64_t>(std::numeric_limits<opus_int32>::max())));
  if (int rc = opus_encoder_ctl(raw, OPUS_SET_BITRATE(bps)); rc != OPUS_OK) {
    return opus_error("bit rate", rc);
  }
  if (int rc = opus_encoder_ctl(raw, OPUS_SET_COMPLEXITY(kComplexity)); rc != OPUS_OK) {
    return opus_error("complexity", rc);
  }
  return enc;
}

Result<std::size_t> Encoder::encode(std::span<const float> pcm, std::span<uint8_t> out) {
  if (!enc_) return opus_error("encode", OPUS_INVALID_STATE);  // moved from
  if (pcm.size() != kFrameFloats || out.empty()) return opus_error("encode", OPUS_BAD_ARG);
  const auto cap = static_cast<opus_int32>(std::min(out.size(), kMaxPacket));
  const opus_int32 n =
      opus_encode_float(enc_.get(), pcm.data(), static_cast<int>(kFramePairs), out.data(), cap);
  if (n < 0) return opus_error("encode", n);
  return static_cast<std::size_t>(n);
}

int Encoder::bitrate() const {
  opus_int32 v = 0;
  if (enc_) opus_encoder_ctl(enc_.get(), OPUS_GET_BITRATE(&v));
  return v;
}

int Encoder::complexity() const {
  opus_int32 v = 0;
  if (enc_) opus_encoder_ctl(enc_.get(), OPUS_GET_COMPLEXITY(&v));
  return v;
}

}  // namespace raze
