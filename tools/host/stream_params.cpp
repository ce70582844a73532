#include "stream_params.h"

#include <vector>

namespace {

// Reads bits of a NAL unit's payload with the emulation prevention bytes removed.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> nal) {
    int zeros = 0;
    for (const uint8_t b : nal) {
      if (zeros >= 2 && b == 3) {
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      rbsp_.push_back(b);
    }
  }
  bool ok() const { return ok_; }
  uint32_t u(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t ue() {
    unsigned zeros = 0;
    while (ok_ && bit() == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + u(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  void skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bit();
  }

 private:
  uint32_t bit() {
    if (pos_ >= rbsp_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const uint32_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return b;
  }
  std::vector<uint8_t> rbsp_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The cropping window both parameter sets end with (a flag, then four offsets when it is set),
// in the units of each codec.
struct Crop {
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
Crop read_crop(Bits& b) {
  Crop c;
  if (b.u(1)) {
    c.left = b.ue();
    c.right = b.ue();
    c.top = b.ue();
    c.bottom = b.ue();
  }
  return c;
}

void skip_scaling_list(Bits& b, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + b.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

std::optional<PictureSize> h264_sps(std::span<const uint8_t> nal) {
  Bits b(nal.subspan(1));
  const uint32_t profile = b.u(8);
  b.skip(16);  // constraint flags, level
  b.ue();      // sps id
  uint32_t chroma = 1;
  bool separate_planes = false;
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
      profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
      profile == 139 || profile == 134 || profile == 135) {
    chroma = b.ue();
    if (chroma == 3) separate_planes = b.u(1) != 0;
    b.ue();        // luma bit depth
    b.ue();        // chroma bit depth
    b.skip(1);     // transform bypass
    if (b.u(1)) {  // scaling matrices
      for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
        if (b.u(1)) skip_scaling_list(b, i < 6 ? 16 : 64);
      }
    }
  }
  b.ue();  // log2 max frame num
  const uint32_t poc_type = b.ue();
  if (poc_type == 0) {
    b.ue();
  } else if (poc_type == 1) {
    b.skip(1);
    b.se();
    b.se();
    const uint32_t cycle = b.ue();
    for (uint32_t i = 0; i < cycle && b.ok(); ++i) b.se();
  }
  b.ue();     // max ref frames
  b.skip(1);  // gaps allowed
  const uint32_t width_mbs = b.ue() + 1;
  const uint32_t height_units = b.ue() + 1;
  const uint32_t frame_mbs_only = b.u(1);
  if (!frame_mbs_only) b.skip(1);
  b.skip(1);  // direct 8x8
  const Crop crop = read_crop(b);
  if (!b.ok()) return std::nullopt;
  const uint32_t array_type = separate_planes ? 0 : chroma;
  const uint32_t crop_x = array_type == 0 ? 1 : (array_type == 3 ? 1 : 2);
  const uint32_t crop_y =
      (array_type == 0 || array_type == 3 ? 1 : (array_type == 1 ? 2 : 1)) * (2 - frame_mbs_only);
  PictureSize s;
  s.width = width_mbs * 16 - crop_x * (crop.left + crop.right);
  s.height = height_units * 16 * (2 - frame_mbs_only) - crop_y * (crop.top + crop.bottom);
  return s;
}

std::optional<PictureSize> hevc_sps(std::span<const uint8_t> nal) {
  Bits b(nal.subspan(2));
  b.skip(4);  // vps id
  const uint32_t sub_layers = b.u(3);
  b.skip(1);
  // profile_tier_level
  b.skip(88);  // general profile space .. constraint flags
  b.skip(8);   // general level
  std::vector<bool> profile_present(sub_layers), level_present(sub_layers);
  for (uint32_t i = 0; i < sub_layers; ++i) {
    profile_present[i] = b.u(1) != 0;
    level_present[i] = b.u(1) != 0;
  }
  if (sub_layers > 0) {
    for (uint32_t i = sub_layers; i < 8; ++i) b.skip(2);
  }
  for (uint32_t i = 0; i < sub_layers; ++i) {
    if (profile_present[i]) b.skip(88);
    if (level_present[i]) b.skip(8);
  }
  b.ue();  // sps id
  const uint32_t chroma = b.ue();
  if (chroma == 3) b.skip(1);
  const uint32_t width = b.ue();
  const uint32_t height = b.ue();
  const Crop crop = read_crop(b);
  if (!b.ok()) return std::nullopt;
  const uint32_t sub_w = (chroma == 1 || chroma == 2) ? 2 : 1;
  const uint32_t sub_h = chroma == 1 ? 2 : 1;
  return PictureSize{width - sub_w * (crop.left + crop.right),
                     height - sub_h * (crop.top + crop.bottom)};
}

}  // namespace

std::optional<PictureSize> picture_size(std::span<const uint8_t> stream, Codec codec) {
  for (const Nal& nal : find_nals(stream)) {
    if (nal.end <= nal.payload + 2) continue;
    const auto unit = stream.subspan(nal.payload, nal.end - nal.payload);
    const unsigned type = nal_type(unit.data(), codec);
    if (codec == Codec::H264 && type == 7) return h264_sps(unit);
    if (codec == Codec::Hevc && type == 33) return hevc_sps(unit);
  }
  return std::nullopt;
}
