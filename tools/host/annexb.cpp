#include "annexb.h"

namespace {

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_vcl(unsigned type, Codec codec) {
  return codec == Codec::H264 ? (type >= 1 && type <= 5) : type <= 31;
}

bool is_key(unsigned type, Codec codec) {
  return codec == Codec::H264 ? type == 5 : (type >= 16 && type <= 23);
}

// NAL types that, before the first slice of a picture, open a new access unit.
bool opens_unit(unsigned type, Codec codec) {
  if (codec == Codec::H264)
    return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
  return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
         (type >= 48 && type <= 55);
}

// Whether a slice begins a new picture: first_mb_in_slice is 0 (H.264, ue(v) "1"), or
// first_slice_segment_in_pic_flag is set (HEVC). Both are the first bit after the header.
bool first_slice(const uint8_t* header, std::size_t size, Codec codec) {
  const std::size_t header_bytes = codec == Codec::H264 ? 1 : 2;
  return size > header_bytes && (header[header_bytes] & 0x80) != 0;
}

}  // namespace

unsigned nal_type(const uint8_t* header, Codec codec) {
  return codec == Codec::H264 ? header[0] & 0x1Fu : (header[0] >> 1) & 0x3Fu;
}

std::vector<Nal> find_nals(std::span<const uint8_t> s) {
  std::vector<Nal> out;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i + 2 < n;) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const std::size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      if (!out.empty()) out.back().end = start;
      out.push_back({start, i + 3, n});
      i += 3;
    } else {
      ++i;
    }
  }
  // Trailing zero bytes at the end of the stream belong to no unit.
  if (!out.empty()) {
    Nal& last = out.back();
    while (last.end > last.payload && s[last.end - 1] == 0) --last.end;
  }
  return out;
}

Codec detect_codec(std::span<const uint8_t> s, const std::string& name) {
  for (const Nal& nal : find_nals(s)) {
    if (nal.end < nal.payload + 2) continue;
    const uint8_t b0 = s[nal.payload];
    const uint8_t b1 = s[nal.payload + 1];
    // HEVC headers have a zero forbidden bit, layer 0 and temporal id plus one = 1.
    const unsigned hevc_type = (b0 >> 1) & 0x3F;
    const bool hevc_like = (b0 & 0x81) == 0 && b1 == 1;
    const unsigned h264_type = b0 & 0x1F;
    if (hevc_like && (hevc_type == 32 || hevc_type == 33 || hevc_type == 35 || hevc_type == 39)) {
      return Codec::Hevc;
    }
    if ((b0 & 0x80) == 0 && (h264_type == 7 || h264_type == 9)) return Codec::H264;
    break;
  }
  if (ends_with(name, ".h265") || ends_with(name, ".hevc") || ends_with(name, ".265")) {
    return Codec::Hevc;
  }
  return Codec::H264;
}

std::vector<AccessUnit> split_access_units(std::span<const uint8_t> s, Codec codec) {
  std::vector<AccessUnit> out;
  bool has_picture = false;  // the open unit already holds a slice
  for (const Nal& nal : find_nals(s)) {
    if (nal.end <= nal.payload) continue;
    const uint8_t* h = s.data() + nal.payload;
    const std::size_t size = nal.end - nal.payload;
    const unsigned type = nal_type(h, codec);
    const bool vcl = is_vcl(type, codec);
    const bool boundary =
        out.empty() ||
        (has_picture && (opens_unit(type, codec) || (vcl && first_slice(h, size, codec))));
    if (boundary) {
      out.push_back({nal.start, 0, false});
      has_picture = false;
    }
    AccessUnit& au = out.back();
    au.size = nal.end - au.offset;
    if (vcl) {
      has_picture = true;
      if (is_key(type, codec)) au.key = true;
    }
  }
  return out;
}
