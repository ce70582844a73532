#pragma once
// Annex B H.264 and HEVC byte streams: NAL units found by their start codes, grouped into
// access units (one encoded picture each) as a decoder would.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class Codec { H264, Hevc };

struct Nal {
  std::size_t start = 0;    // offset of the start code
  std::size_t payload = 0;  // offset of the NAL header, just after the start code
  std::size_t end = 0;      // offset of the next start code, or the end of the stream
};

// Every NAL unit of the stream, in order.
std::vector<Nal> find_nals(std::span<const uint8_t> stream);

// The codec of a stream, from its first NAL units; the file name's extension
// (.h265/.hevc/.265 or .h264/.264) settles a stream whose start says nothing clear.
Codec detect_codec(std::span<const uint8_t> stream, const std::string& file_name);

struct AccessUnit {
  std::size_t offset = 0;  // with its first start code
  std::size_t size = 0;
  bool key = false;  // an IDR (H.264) or IRAP (HEVC) picture
};

// The stream cut at access unit boundaries: an access unit delimiter, parameter sets or SEI
// that come before a picture, or the first slice of a new picture.
std::vector<AccessUnit> split_access_units(std::span<const uint8_t> stream, Codec codec);

// NAL unit type of the unit whose header starts at `header`.
unsigned nal_type(const uint8_t* header, Codec codec);
