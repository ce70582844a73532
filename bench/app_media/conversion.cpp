// BGRA to NV12 at 1080p: the scalar loop against the AVX2 kernel, and the scaled paths.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "figures.h"
#include "nv12_convert.h"
#include "parts.h"

namespace raze::bench {
namespace {

using raze::platform::media::BgraView;
using raze::platform::media::Nv12Converter;
using raze::platform::media::Nv12Kernel;
using raze::platform::media::Nv12View;

// Milliseconds per frame over `frames` conversions.
std::vector<double> time(Nv12Kernel kernel, int fromW, int fromH, int toW, int toH, int frames) {
  std::mt19937 random(1);
  std::vector<uint8_t> bgra(static_cast<size_t>(fromW) * fromH * 4);
  for (auto& b : bgra) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> nv12(static_cast<size_t>(toW) * toH * 3 / 2);
  Nv12Converter converter(kernel);
  const BgraView src{bgra.data(), fromW, fromH, fromW * 4};
  const Nv12View dst{nv12.data(), nv12.data() + static_cast<size_t>(toW) * toH, toW, toH, toW, toW};
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    converter.convert(src, dst);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  return ms;
}

}  // namespace

void measureConversion() {
  std::printf("== BGRA to NV12 (BT.709 video range), ms per frame\n");
  const bool avx2 = raze::platform::media::bestNv12Kernel() == Nv12Kernel::avx2;
  struct Case {
    const char* what;
    Nv12Kernel kernel;
    int fromW, fromH, toW, toH, frames;
  };
  const Case cases[] = {
      {"1920x1080 scalar", Nv12Kernel::scalar, 1920, 1080, 1920, 1080, 150},
      {"1920x1080 AVX2", Nv12Kernel::avx2, 1920, 1080, 1920, 1080, 300},
      {"3840x2160 to 1920x1080 AVX2", Nv12Kernel::avx2, 3840, 2160, 1920, 1080, 60},
      {"1920x1080 to 1280x720 AVX2", Nv12Kernel::avx2, 1920, 1080, 1280, 720, 150},
  };
  for (const Case& c : cases) {
    if (c.kernel == Nv12Kernel::avx2 && !avx2) {
      std::printf("  %-30s no AVX2 on this CPU\n", c.what);
      continue;
    }
    std::vector<double> ms = time(c.kernel, c.fromW, c.fromH, c.toW, c.toH, c.frames);
    std::printf("  %-30s mean %.3f  %s\n", c.what, mean(ms), p50p99(ms).c_str());
  }
}

}  // namespace raze::bench
