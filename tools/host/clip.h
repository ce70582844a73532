#pragma once
// An Annex B file loaded for playing: its bytes, its access units and its picture size.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"

struct Clip {
  std::vector<uint8_t> bytes;
  std::vector<AccessUnit> units;
  Codec codec = Codec::H264;
  uint32_t width = 0;
  uint32_t height = 0;

  std::span<const uint8_t> unit(std::size_t i) const {
    return {bytes.data() + units[i].offset, units[i].size};
  }
  const char* codec_name() const { return codec == Codec::H264 ? "h264" : "hevc"; }
  // The last key unit at or before `i`; `i` itself when there is none.
  std::size_t key_at_or_before(std::size_t i) const;
};

// Loads and splits the file; on failure `error` says why.
std::optional<Clip> load_clip(const std::string& path, std::string& error);
