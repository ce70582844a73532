#include "clip.h"

#include <fstream>
#include <iterator>

#include "stream_params.h"

std::size_t Clip::key_at_or_before(std::size_t i) const {
  for (std::size_t k = i + 1; k-- > 0;) {
    if (units[k].key) return k;
  }
  return i;
}

std::optional<Clip> load_clip(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  Clip c;
  c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  c.codec = detect_codec(c.bytes, path);
  c.units = split_access_units(c.bytes, c.codec);
  if (c.units.empty()) {
    error = path + " holds no Annex B access units";
    return std::nullopt;
  }
  bool any_key = false;
  for (const auto& u : c.units) any_key = any_key || u.key;
  if (!any_key) {
    error = path + " holds no key frame to start from";
    return std::nullopt;
  }
  if (const auto size = picture_size(c.bytes, c.codec)) {
    c.width = size->width;
    c.height = size->height;
  }
  return c;
}
