#pragma once
// X11's 32-bit pixels (B, G, R, X bytes) to NV12 in BT.709 video range, each chroma sample the
// average of its 2x2 block. When the sizes differ the picture is scaled bilinearly on the way,
// two rows at a time, so no whole scaled copy is ever made.

#include <cstdint>
#include <vector>

namespace raze::platform::media {

// The integer maths every kernel shares, so that they give the same bytes. Coefficients are
// BT.709's, scaled to video range and by 2^15; each chroma row sums to 0 so that greys have
// no colour.
namespace nv12 {
inline constexpr int kShift = 15;
inline constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
inline constexpr int kCbR = -3298, kCbG = -11094, kCbB = 14392;
inline constexpr int kCrR = 14392, kCrG = -13072, kCrB = -1320;
inline constexpr int kYBias = (16 << kShift) + (1 << (kShift - 1));
// Chroma works on sums of four pixels, hence two more bits.
inline constexpr int kCBias = (128 << (kShift + 2)) + (1 << (kShift + 1));
}  // namespace nv12

struct BgraView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes
};

struct Nv12View {
  uint8_t* y = nullptr;
  uint8_t* uv = nullptr;
  int width = 0;   // even
  int height = 0;  // even
  int yStride = 0;
  int uvStride = 0;
};

enum class Nv12Kernel { scalar, avx2 };

// Two pixel rows of an even `width` to two luma rows and their chroma row.
void convertRowPairScalar(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* y0,
                          uint8_t* y1, uint8_t* uv);
// Call only where the CPU has AVX2 (see bestNv12Kernel).
void convertRowPairAvx2(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* y0,
                        uint8_t* y1, uint8_t* uv);

// The bilinear taps of one scaled row: for each output pixel the byte offset of the first of
// two neighbouring source pixels and the weight of the second in 1/64. `pairs` holds the same
// weights as the AVX2 kernel reads them: (64 - w, w) once a channel, 8 bytes a pixel.
struct RowTaps {
  const int32_t* first = nullptr;
  const uint8_t* weight = nullptr;
  const int8_t* pairs = nullptr;
  int width = 0;
  int sourceWidth = 0;
};

// out = (a * (64 - w) + b * w + 32) >> 6 over `bytes` bytes, for w in 0..64.
void blendRowsScalar(const uint8_t* a, const uint8_t* b, int bytes, int weight, uint8_t* out);
void blendRowsAvx2(const uint8_t* a, const uint8_t* b, int bytes, int weight, uint8_t* out);
// One row of pixels resampled along `taps`, by the same rounding as the blend.
void resampleRowScalar(const uint8_t* line, const RowTaps& taps, uint8_t* out);
void resampleRowAvx2(const uint8_t* line, const RowTaps& taps, uint8_t* out);

// AVX2 where the CPU has it, else the scalar loop.
Nv12Kernel bestNv12Kernel();

class Nv12Converter {
 public:
  explicit Nv12Converter(Nv12Kernel kernel = bestNv12Kernel());

  Nv12Kernel kernel() const { return kernel_; }
  // Fills `dst` from `src`, scaling when their sizes differ.
  void convert(const BgraView& src, const Nv12View& dst);

 private:
  using RowPairFn = void (*)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*);
  using BlendFn = void (*)(const uint8_t*, const uint8_t*, int, int, uint8_t*);
  using ResampleFn = void (*)(const uint8_t*, const RowTaps&, uint8_t*);

  void prepareScale(const BgraView& src, const Nv12View& dst);
  void scaleRow(const BgraView& src, int row, uint8_t* out);

  Nv12Kernel kernel_;
  RowPairFn rowPair_;
  BlendFn blend_;
  ResampleFn resample_;
  // Bilinear taps for the current sizes: the first of two neighbouring source columns (a byte
  // offset) or rows of each output one, and the weight of the second in 1/64.
  int scaleSrcW_ = 0, scaleSrcH_ = 0, scaleDstW_ = 0, scaleDstH_ = 0;
  std::vector<int32_t> x0_, y0_;
  std::vector<uint8_t> xWeight_, yWeight_;
  std::vector<int8_t> xPairs_;
  std::vector<uint8_t> blended_;  // one source row blended between its two taps
  std::vector<uint8_t> scaled_;   // the two scaled rows handed to the kernel
};

}  // namespace raze::platform::media
