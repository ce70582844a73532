/*
 * Converts each NV12 pixel to 8-bit RGB in memory and hands the whole picture to libpng's
 * simplified write call, returning true only if the file was written.
 */
#pragma once
// Writes an NV12 picture as a PNG, back in RGB by BT.709 video range, for a person to look at.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace raze::platform::x11 {

inline bool writeNv12Png(const std::string& path, const uint8_t* y, const uint8_t* uv, int width,
                         int height, int yStride, int uvStride) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const float l = (y[static_cast<size_t>(row) * yStride + col] - 16) * 255.0f / 219.0f;
      // Each 2x2 block of pixels shares one Cb, Cr pair, hence the halved row and column.
      const uint8_t* c = uv + static_cast<size_t>(row / 2) * uvStride + (col / 2) * 2;
      const float cb = (c[0] - 128) * 255.0f / 224.0f;
      const float cr = (c[1] - 128) * 255.0f / 224.0f;
      // Red stored as 63, 102, 240 gives l = 54.7, cb = -29.6, cr = 127.5, so about 255.5, 0.6,
      // -0.2; the clamp makes it 255, 0, 0.
      const float values[3] = {l + 1.5748f * cr, l - 0.1873f * cb - 0.4681f * cr, l + 1.8556f * cb};
      uint8_t* out = &rgb[(static_cast<size_t>(row) * width + col) * 3];
      for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>(std::clamp(values[i], 0.0f, 255.0f));
    }
  }
  // A directory that cannot be made shows up as a failed write below.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
}

}  // namespace raze::platform::x11
